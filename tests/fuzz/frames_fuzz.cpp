// Peer-link frames from an untrusted peer: the frame reader, fed in pieces of varying size with
// the caps of varying link stages, and the join and welcome payload decoders. Whatever decodes
// must encode back to the same meaning, and every name must come out clean.

#include "Platform/Net/Framing.h"

#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qm;
using namespace qm::net;

namespace {

// Hands out its bytes at most `step` at a time, as a socket does.
class Trickle final : public QIODevice {
public:
    // The device opens itself read-only on construction, and limit_ starts at 0, so nothing can be
    // read until the first more().
    Trickle(QByteArray bytes, int step) : bytes_(std::move(bytes)), step_(step) { open(QIODevice::ReadOnly); }
    // Lets one more step of bytes be read, capped at the buffer's end; 100 bytes with step 64
    // become readable as 64, then 100.
    void more() { limit_ = std::min<qsizetype>(bytes_.size(), limit_ + step_); }
    // Done only once every byte has been read out, not merely made readable, so the caller keeps
    // draining after the last more().
    bool done() const { return at_ >= bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Never reads past limit_; returning 0 when the reader has caught up tells it that no more
        // has arrived yet.
        const qint64 n = std::min<qint64>(max, limit_ - at_);
        memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }
    // Adds QIODevice's own count because the base class may already hold bytes it buffered from
    // readData.
    qint64 bytesAvailable() const override { return limit_ - at_ + QIODevice::bytesAvailable(); }

private:
    QByteArray bytes_;
    int step_;
    qsizetype limit_ = 0;
    qsizetype at_ = 0;
};

// A decoded name must be non-empty, at most 63 UTF-8 bytes, and free of control characters; any
// breach aborts so the fuzzer records the input.
void checkName(const QString& name)
{
    if (name.isEmpty() || name.toUtf8().size() > 63)
        std::abort();
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            std::abort();
    }
}

// Only join and welcome payloads are decoded here; every other kind passes unchecked. A join must
// survive encode and decode with the same peer, display name and context; a welcome only with an
// equal host.
void checkPayload(const FrameReader::Frame& frame)
{
    if (frame.kind == FrameKind::join) {
        if (const auto join = decodeJoin(frame.payload)) {
            checkName(join->peer.displayName());
            const auto again = decodeJoin(encodeJoin(*join));
            if (!again || !(again->peer == join->peer) || again->peer.displayName() != join->peer.displayName() ||
                again->context != join->context)
                std::abort();
        }
    } else if (frame.kind == FrameKind::welcome) {
        if (const auto welcome = decodeWelcome(frame.payload)) {
            checkName(welcome->host.displayName());
            const auto again = decodeWelcome(encodeWelcome(*welcome));
            if (!again || !(again->host == welcome->host))
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks how many bytes each more() releases, from 1 to 64; for example, 130
    // gives 1 + 130 % 64 = 3.
    const int step = 1 + data[0] % 64;
    const int stage = data[1] % 3;  // awaiting join, joining, admitted
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    // Gives the largest payload allowed per kind in the chosen stage. Heartbeats may only be empty
    // in every stage. A kind capped at -1 would fail the check below for any payload, even an
    // empty one, so the reader must never deliver it.
    const auto caps = [stage](FrameKind kind) -> std::int64_t {
        if (kind == FrameKind::heartbeat)
            return 0;
        switch (stage) {
        case 0:
            return kind == FrameKind::join ? 1024 : -1;
        case 1:
            return kind == FrameKind::welcome ? 1024 : kind == FrameKind::declined || kind == FrameKind::busy ? 0 : -1;
        default:
            return kind == FrameKind::data ? 4096 : -1;
        }
    };
    Trickle device(bytes, step);
    FrameReader reader;
    FrameReader::Frame frame;
    qsizetype delivered = 0;
    // Releases one step, then drains every whole frame before releasing more, the way a socket's
    // readyRead handler would.
    while (!device.done()) {
        device.more();
        for (;;) {
            const auto status = reader.next(device, frame, caps);
            if (status == FrameReader::Status::bad) {
                // A rejection must carry an error text; after that the input is spent and the run
                // ends.
                if (reader.error().isEmpty())
                    std::abort();
                return 0;
            }
            if (status == FrameReader::Status::needMore)
                break;
            if (frame.payload.size() > caps(frame.kind))
                std::abort();
            // Counts header plus payload for each delivered frame; the sum may never exceed the
            // input, which catches a frame delivered twice or bytes invented.
            delivered += kFrameHeaderBytes + frame.payload.size();
            checkPayload(frame);
        }
    }
    if (delivered > bytes.size())
        std::abort();
    return 0;
}
