#pragma once
// The frames on a peer link, inside TLS (written out byte for byte in docs/ARCHITECTURE.md):
//   kind (1 byte) | payload length (4 bytes, unsigned, big-endian) | payload
// A reader refuses a frame whose length passes the cap for its kind before reading any of it.

#include "Platform/Net/PeerId.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QIODevice;

namespace qm::net {

enum class FrameKind : std::uint8_t {
    join = 0x01,       // viewer to host, once, right after the TLS handshake
    welcome = 0x02,    // host to viewer: admitted
    declined = 0x03,   // host to viewer: denied; the host closes the link
    data = 0x04,       // one blob
    heartbeat = 0x05,  // keeps an idle link alive
    busy = 0x06,       // host to viewer: no place for the request now, or it waited too long; the host closes the link
};

constexpr int kFrameHeaderBytes = 5;
constexpr std::uint8_t kProtocolVersion = 1;

// The 5-byte header of a frame.
QByteArray frameHeader(FrameKind kind, std::uint32_t payloadBytes);
// A whole frame.
QByteArray encodeFrame(FrameKind kind, const QByteArray& payload = {});

// The payload of a join frame: who asks, and the request's context (the device token).
struct JoinRequest {
    PeerId peer;
    QByteArray context;
};
// The payload of a welcome frame: the host that admitted the viewer.
struct Welcome {
    PeerId host;
};

QByteArray encodeJoin(const JoinRequest& join);
// Nothing for a malformed payload. The name is cleaned.
std::optional<JoinRequest> decodeJoin(const QByteArray& payload);
QByteArray encodeWelcome(const Welcome& welcome);
std::optional<Welcome> decodeWelcome(const QByteArray& payload);

// Splits a byte stream into frames. A payload's buffer grows with what arrives, so a peer that
// announces a big frame and sends little holds little. `maxPayload(kind)` gives the cap of each kind, or a
// negative value for a kind not allowed now; the stream is then bad and stays bad.
class FrameReader {
public:
    struct Frame {
        FrameKind kind = FrameKind::data;
        QByteArray payload;
    };
    enum class Status { frame, needMore, bad };
    using Caps = std::function<std::int64_t(FrameKind)>;

    // Reads from `device` until a whole frame is there (`frame`), the device has nothing more
    // (`needMore`) or the stream breaks a rule (`bad`, with `error()` saying which).
    Status next(QIODevice& device, Frame& out, const Caps& maxPayload);

    const QString& error() const { return error_; }
    // Whether part of a frame has been read and the rest has not come yet.
    bool midFrame() const { return headerHave_ > 0 || inPayload_; }

private:
    Status fail(QString why);

    char header_[kFrameHeaderBytes] = {};
    int headerHave_ = 0;
    bool inPayload_ = false;
    FrameKind kind_ = FrameKind::data;
    QByteArray payload_;         // grows as bytes arrive, never ahead of them by more than a step
    qsizetype payloadSize_ = 0;  // as the header announced
    qsizetype payloadHave_ = 0;
    QString error_;
};

}  // namespace qm::net
