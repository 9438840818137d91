#pragma once
// DNS-SD advertising and browsing through the system avahi-daemon (avahi-client on an
// AvahiThreadedPoll). Signals are emitted on the thread this object lives on, in order.
//
// A service seen over several interfaces or protocols is reported as one, with the addresses
// of all its records, and is lost when its last record goes. If the daemon goes away the
// client is rebuilt and publishing and browsing resume; found services are reported lost in
// the meantime. A name collision renames our instance and keeps publishing.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace qm::net {

struct DnsSdService {
    QString instance;
    quint16 port = 0;
    QMap<QByteArray, QByteArray> txt;
    // IPv4 addresses first, then IPv6; link-local IPv6 addresses carry their interface as scope.
    QList<QHostAddress> addresses;

    bool operator==(const DnsSdService&) const = default;
};

class DnsSd : public QObject {
    Q_OBJECT
public:
    explicit DnsSd(QObject* parent = nullptr);
    ~DnsSd() override;

    // Publishes one service instance; `name` is cut to 63 bytes of UTF-8. Replaces an earlier one.
    void publish(const QString& name, const QString& type, quint16 port, const QMap<QByteArray, QByteArray>& txt);
    void unpublish();

    // Browses for `type` and resolves what it finds. Replaces an earlier browse.
    void browse(const QString& type);
    void stopBrowsing();

signals:
    void found(const qm::net::DnsSdService& service);  // new, or known with new addresses
    void lost(const QString& instance);
    void published(const QString& instance);           // registered under this (final) name
    void problem(const QString& text);                  // e.g. no avahi-daemon answers

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace qm::net

Q_DECLARE_METATYPE(qm::net::DnsSdService)
