#pragma once
// Why a link ended, and the line the log shows for it. Only the normal ends (the other side
// closed the connection, this session stopped, or a viewer left a host for another) are no
// failure and go unlogged.

#include <QString>

namespace qm::net {

enum class CloseReason {
    closed,             // the other side closed the connection
    stopped,            // this session stopped
    couldNotConnect,    // detail: the socket's error
    handshakeFailed,    // detail: the socket's error
    connectionError,    // detail: the socket's error
    badFrame,           // detail: the frame reader's error
    noAddress,
    noCertificate,
    malformedJoin,
    idInUse,
    tooManyJoins,
    otherHost,          // the answer to a join came from another host
    declinedByHost,     // viewer: the host's user said no
    hostBusy,           // viewer: the host has no place for the request now, or it waited too long
    declined,           // host: its user said no
    replaced,           // a newer link of the same peer was admitted
    handshakeTimedOut,  // detail: the seconds allowed
    joinTimedOut,
    noAnswer,           // detail: the seconds allowed
    silent,             // detail: the seconds allowed
    overCap,            // detail: the cap in MiB
    frameTimedOut,      // a started frame did not complete; detail: the seconds allowed
    noJoin,             // host: TLS finished but no join frame followed; detail: the seconds allowed
    madeRoom,           // host: an unfinished handshake without progress gave its place to a new connection; detail: the seconds
    madeRoomForAddress, // host: one of an address holding several handshakes gave a place to another address's; detail: how many
    unanswered,         // host: its user left the request to join unanswered; detail: the seconds allowed
    gaveWay,            // host: an unanswered request gave its place to one from another address
    stalled,            // the peer took none of the data waiting for it; detail: the seconds allowed
    watchingAnother,    // viewer: another host admitted it, and it watches one at a time
    choseAnother,       // viewer: its user chose another host while this request was under way
};

// The log's words for `reason`, with `detail` where the reason has one.
QString closeText(CloseReason reason, const QString& detail = {});

// How one link ended.
struct LinkEnd {
    CloseReason reason = CloseReason::closed;
    QString detail;

    QString text() const { return closeText(reason, detail); }
    bool failure() const
    {
        return reason != CloseReason::closed && reason != CloseReason::stopped &&
               reason != CloseReason::watchingAnother && reason != CloseReason::choseAnother;
    }
};

}  // namespace qm::net
