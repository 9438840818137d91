#pragma once
// A peer on the local network: a random identifier made per session, plus the display name
// under which it is shown. Two PeerIds are the same peer when their identifiers are equal.

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>

namespace qm {

class PeerId {
public:
    PeerId() = default;
    PeerId(QUuid id, QString displayName) : id_(id), displayName_(std::move(displayName)) {}

    // A fresh identifier for this device's session.
    static PeerId make(const QString& displayName);

    const QUuid& id() const { return id_; }
    const QString& displayName() const { return displayName_; }
    bool isNull() const { return id_.isNull(); }

    friend bool operator==(const PeerId& a, const PeerId& b) { return a.id_ == b.id_; }
    friend bool operator!=(const PeerId& a, const PeerId& b) { return !(a == b); }

private:
    QUuid id_;
    QString displayName_;
};

inline size_t qHash(const PeerId& peer, size_t seed = 0) { return qHash(peer.id(), seed); }

// A display name that crossed the network, made safe to show and log: `withoutControls`, at
// most 63 bytes of UTF-8 cut at a character boundary, never empty.
QString cleanDisplayName(const QString& name);

// `text` without the characters that break a line of a log or change how the text around them
// reads: control characters, line and paragraph separators, and the bidirectional embeddings,
// overrides, isolates and marks (a name must not read as another name, or reorder the text it
// is shown in).
QString withoutControls(const QString& text);

}  // namespace qm

template <>
struct std::hash<qm::PeerId> {
    size_t operator()(const qm::PeerId& peer) const noexcept { return qHash(peer.id()); }
};
