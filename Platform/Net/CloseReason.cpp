#include "Platform/Net/CloseReason.h"

namespace qm::net {

// Turns a close reason and its optional detail into the sentence logged for the link. Texts that
// contain %1 put the detail there verbatim. Depending on the reason, that detail is seconds, a MiB
// cap, a count, or an error string. Texts without %1 ignore the detail entirely.
QString closeText(CloseReason reason, const QString& detail)
{
    // Every case returns, so only a value outside the enumerators reaches the fallback after the
    // switch.
    switch (reason) {
    case CloseReason::closed: return QStringLiteral("the connection closed");
    case CloseReason::stopped: return QStringLiteral("the session stopped");
    // With the detail "Connection refused" this reads "could not connect (Connection refused)". An
    // empty detail leaves the brackets empty: "could not connect ()".
    case CloseReason::couldNotConnect: return QStringLiteral("could not connect (%1)").arg(detail);
    case CloseReason::handshakeFailed: return QStringLiteral("TLS handshake failed (%1)").arg(detail);
    case CloseReason::connectionError: return QStringLiteral("connection error (%1)").arg(detail);
    case CloseReason::badFrame: return QStringLiteral("refused a frame: %1").arg(detail);
    case CloseReason::noAddress: return QStringLiteral("no address to connect to");
    case CloseReason::noCertificate: return QStringLiteral("refused: no device certificate");
    case CloseReason::malformedJoin: return QStringLiteral("refused: a malformed request to join");
    case CloseReason::idInUse: return QStringLiteral("refused: its peer id is in use by another device");
    case CloseReason::tooManyJoins: return QStringLiteral("refused: too many requests to join");
    case CloseReason::otherHost: return QStringLiteral("refused: the answer came from another host");
    case CloseReason::declinedByHost: return QStringLiteral("declined by the host");
    case CloseReason::hostBusy: return QStringLiteral("not admitted: the host is busy; try again later");
    case CloseReason::declined: return QStringLiteral("declined");
    case CloseReason::replaced: return QStringLiteral("replaced by a newer connection");
    // The detail is a number written as text. For example, "10" gives "refused: the handshake did
    // not finish in 10 s".
    case CloseReason::handshakeTimedOut: return QStringLiteral("refused: the handshake did not finish in %1 s").arg(detail);
    case CloseReason::joinTimedOut: return QStringLiteral("the request to join timed out");
    case CloseReason::noAnswer: return QStringLiteral("no answer in %1 s").arg(detail);
    case CloseReason::silent: return QStringLiteral("silent for %1 s; dropped").arg(detail);
    // The detail here is MiB, not seconds. For example, "64" gives "its send queue passed 64 MiB;
    // disconnected".
    case CloseReason::overCap: return QStringLiteral("its send queue passed %1 MiB; disconnected").arg(detail);
    case CloseReason::frameTimedOut: return QStringLiteral("refused: a frame did not complete in %1 s").arg(detail);
    case CloseReason::noJoin: return QStringLiteral("refused: no request to join within %1 s of its handshake").arg(detail);
    case CloseReason::madeRoom:
        return QStringLiteral("closed: its handshake made no progress for %1 s and made room for a new connection").arg(detail);
    case CloseReason::madeRoomForAddress:
        // The detail here is a count. For example, "3" gives "closed: its address held 3
        // unfinished handshakes, and one made room for a connection from another address".
        return QStringLiteral("closed: its address held %1 unfinished handshakes, and one made room for a connection from another address")
            .arg(detail);
    case CloseReason::unanswered: return QStringLiteral("unanswered for %1 s; closed").arg(detail);
    case CloseReason::gaveWay: return QStringLiteral("closed unanswered to make room for a request from another address");
    case CloseReason::stalled: return QStringLiteral("took no data for %1 s; disconnected as stalled").arg(detail);
    case CloseReason::watchingAnother: return QStringLiteral("left to watch another host");
    case CloseReason::choseAnother: return QStringLiteral("given up: another host was chosen");
    }
    // This is reached only for an integer cast to CloseReason that names no enumerator. It reads
    // the same as a normal close, without the words "the connection".
    return QStringLiteral("closed");
}

}  // namespace qm::net
