#pragma once
// Finding hosts on the local network. A host advertises one service instance ("_quillimarch._tcp"
// over DNS-SD) with its port and a TXT record of its peer id and display name; a viewer browses
// and hears of instances found (resolved to addresses) and lost. One implementation is in
// process (tests); the DNS-SD one over avahi-client slots in behind the same interface.

#include "Platform/Net/PeerId.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qm::net {

// The DNS-SD service type.
inline const QString kServiceType = QStringLiteral("_quillimarch._tcp");
// TXT record keys.
inline const QString kTxtPeerId = QStringLiteral("id");
inline const QString kTxtName = QStringLiteral("name");

// What a host publishes.
struct Advert {
    QString instanceName;  // the service instance name (the host's display name)
    quint16 port = 0;
    PeerId peer;           // carried in TXT as id (UUID text) and name
};

// A host found by browsing, resolved.
struct FoundHost {
    QString instanceName;
    PeerId peer;
    QList<QHostAddress> addresses;
    quint16 port = 0;
};

// What went wrong with discovery (no daemon answers, an announcement failed), as a sentence.
// Discovery then simply finds or announces nothing until it recovers.
using ProblemHandler = std::function<void(const QString& text)>;

struct BrowseEvents {
    // A host was found or resolved again (addresses or port may have changed). May repeat
    // for one instance; consumers key hosts by `peer`.
    std::function<void(const FoundHost&)> found;
    // The instance is gone (reported once, with what `found` last said of it).
    std::function<void(const FoundHost&)> lost;
    ProblemHandler problem;
};

// Ends advertising or browsing when destroyed.
class DiscoveryHandle {
public:
    virtual ~DiscoveryHandle() = default;
};

class Discovery {
public:
    virtual ~Discovery() = default;
    // Starts publishing `advert` until the handle is destroyed; problems are told on the
    // calling thread.
    virtual std::unique_ptr<DiscoveryHandle> advertise(const Advert& advert, ProblemHandler problem) = 0;
    // Starts browsing until the handle is destroyed; events run on `context`'s thread and
    // stop with it. Hosts already known are reported first.
    virtual std::unique_ptr<DiscoveryHandle> browse(QObject* context, BrowseEvents events) = 0;
};

}  // namespace qm::net
