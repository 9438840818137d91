/*
 * Builds and parses the frames of a peer link: a 5-byte header of kind and big-endian payload
 * length, and the join and welcome payloads that carry a versioned peer record. FrameReader::next
 * is called again whenever the device has more bytes. Between calls it keeps the partial header
 * and payload in its members. As soon as the header is whole it checks the kind and the caller's
 * cap, and only then reads the payload. Once fail has stored an error, every later call returns
 * bad at once.
 */
#include "Platform/Net/Framing.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace qm::net {

QByteArray frameHeader(FrameKind kind, std::uint32_t payloadBytes)
{
    // The buffer starts uninitialized, but all five bytes are written below: the kind at 0 and the
    // length at 1 to 4.
    QByteArray header(kFrameHeaderBytes, Qt::Uninitialized);
    header[0] = char(kind);
    qToBigEndian(payloadBytes, header.data() + 1);
    return header;
}

QByteArray encodeFrame(FrameKind kind, const QByteArray& payload)
{
    return frameHeader(kind, std::uint32_t(payload.size())) + payload;
}

namespace {

// version (1) | peer id (16, RFC 4122 order) | name length (2, BE) | name (UTF-8)
void appendPeer(QByteArray& out, const PeerId& peer)
{
    out.append(char(kProtocolVersion));
    out.append(peer.id().toRfc4122());
    const QByteArray name = peer.displayName().toUtf8();
    char length[2];
    qToBigEndian(std::uint16_t(name.size()), length);
    out.append(length, 2);
    out.append(name);
}

// Reads what appendPeer wrote, from `at`; moves `at` past it.
std::optional<PeerId> takePeer(const QByteArray& in, qsizetype& at)
{
    // 19 bytes is the fixed part: one version byte, 16 id bytes and two length bytes. Anything
    // shorter, or of another version, is refused before any of it is read.
    if (in.size() - at < 1 + 16 + 2 || std::uint8_t(in[at]) != kProtocolVersion)
        return std::nullopt;
    const QUuid id = QUuid::fromRfc4122(QByteArrayView(in.constData() + at + 1, 16));
    const auto nameBytes = qFromBigEndian<std::uint16_t>(in.constData() + at + 17);
    at += 19;
    // A null id is refused, as is a name length that runs past the end of the payload.
    if (id.isNull() || in.size() - at < nameBytes)
        return std::nullopt;
    const QString name = QString::fromUtf8(in.constData() + at, nameBytes);
    at += nameBytes;
    return PeerId(id, cleanDisplayName(name));
}

}  // namespace

// join payload: peer | context length (2, BE) | context
QByteArray encodeJoin(const JoinRequest& join)
{
    QByteArray out;
    appendPeer(out, join.peer);
    char length[2];
    qToBigEndian(std::uint16_t(join.context.size()), length);
    out.append(length, 2);
    out.append(join.context);
    return out;
}

std::optional<JoinRequest> decodeJoin(const QByteArray& payload)
{
    qsizetype at = 0;
    auto peer = takePeer(payload, at);
    if (!peer || payload.size() - at < 2)
        return std::nullopt;
    const auto contextBytes = qFromBigEndian<std::uint16_t>(payload.constData() + at);
    at += 2;
    // The context must end the payload exactly, so trailing bytes also make the join malformed.
    if (payload.size() - at != contextBytes)
        return std::nullopt;
    return JoinRequest{*peer, payload.mid(at)};
}

QByteArray encodeWelcome(const Welcome& welcome)
{
    QByteArray out;
    appendPeer(out, welcome.host);
    return out;
}

std::optional<Welcome> decodeWelcome(const QByteArray& payload)
{
    qsizetype at = 0;
    auto host = takePeer(payload, at);
    // Any bytes after the host record make the welcome malformed.
    if (!host || at != payload.size())
        return std::nullopt;
    return Welcome{*host};
}

// Accepts exactly the six FrameKind values, 0x01 to 0x06.
bool isKnownKind(std::uint8_t kind) { return kind >= 0x01 && kind <= 0x06; }

FrameReader::Status FrameReader::fail(QString why)
{
    error_ = std::move(why);
    payload_.clear();
    return Status::bad;
}

FrameReader::Status FrameReader::next(QIODevice& device, Frame& out, const Caps& maxPayload)
{
    if (!error_.isEmpty())
        return Status::bad;
    for (;;) {
        if (!inPayload_) {
            // Reads only what the header still lacks; a header split over several calls is
            // gathered in header_, counted by headerHave_.
            const qint64 got = device.read(header_ + headerHave_, kFrameHeaderBytes - headerHave_);
            if (got < 0)
                return fail(QStringLiteral("the link could not be read"));
            headerHave_ += int(got);
            if (headerHave_ < kFrameHeaderBytes)
                return Status::needMore;
            const auto kind = std::uint8_t(header_[0]);
            const auto length = qFromBigEndian<std::uint32_t>(header_ + 1);
            if (!isKnownKind(kind))
                return fail(QStringLiteral("unknown frame kind %1").arg(kind));
            kind_ = FrameKind(kind);
            const std::int64_t cap = maxPayload(kind_);
            if (cap < 0)
                return fail(QStringLiteral("frame kind %1 not allowed now").arg(kind));
            // The cap is checked before any payload buffer exists, so an announced length costs no
            // memory until its bytes come.
            if (std::int64_t(length) > cap)
                return fail(QStringLiteral("frame of %1 bytes passes the cap of %2").arg(length).arg(cap));
            inPayload_ = true;
            headerHave_ = 0;
            payload_ = QByteArray();
            payloadSize_ = qsizetype(length);
            payloadHave_ = 0;
        }
        while (payloadHave_ < payloadSize_) {
            // Read what is there (at least a small step), never more than the frame still needs.
            constexpr qint64 step = 64 * 1024;
            // For example, with 1,000,000 bytes announced and 10 available, want is min(1,000,000,
            // 65,536) = 65,536. The buffer grows by that, the read returns 10, and the resize
            // below trims it back to the 10 received.
            const qint64 want = std::min<qint64>(payloadSize_ - payloadHave_, std::max(device.bytesAvailable(), step));
            payload_.resize(payloadHave_ + want);
            const qint64 got = device.read(payload_.data() + payloadHave_, want);
            if (got < 0)
                return fail(QStringLiteral("the link could not be read"));
            payloadHave_ += got;
            payload_.resize(payloadHave_);
            // Nothing arrived, so the partial payload is kept for the next call.
            if (got == 0)
                return Status::needMore;
        }
        // A zero-length payload skips the loop and yields its frame right after the header.
        inPayload_ = false;
        out.kind = kind_;
        out.payload = std::move(payload_);
        // Puts the member back in a known empty state after the move, ready for the next frame.
        payload_ = QByteArray();
        return Status::frame;
    }
}

}  // namespace qm::net
