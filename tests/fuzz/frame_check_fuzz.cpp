// Frame data from an untrusted host through the viewer's frame check. Whatever it lets through
// must be wholly length-prefixed units, none holding parameter sets or what emulation prevention
// keeps out of a unit (00 00 00, 00 00 01, 00 00 02, a last byte 00), as a plain byte-by-byte
// reading finds them; and FFmpeg, opened for a 64 x 64 format after that format's keyframe, must
// never make a picture of another size from it.

#include "Platform/Video/AccessUnit.h"
#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/VideoFormat.h"

#include "fixtures/TinyH264.h"

#include <cstdio>
#include <cstdlib>

using namespace qm;
using namespace qm::video;
namespace h264 = qm::test::h264;

namespace {

#define REQUIRE(condition)                                                                \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

// The rule as the standard words it, one byte at a time.
bool escaped(const std::uint8_t* unit, std::size_t size)
{
    for (std::size_t i = 0; i + 2 < size; ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 2)
            return false;
    }
    return unit[size - 1] != 0;
}

// Whether `payload` is wholly well-formed units that a host may send, read without the
// project's own helpers.
bool sendable(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return false;
        const std::size_t length =
            std::size_t(data[at]) << 24 | std::size_t(data[at + 1]) << 16 | std::size_t(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        if (length == 0 || length > size - at)
            return false;
        const std::uint8_t* unit = data + at;
        const int type = unit[0] & 0x1f;
        if ((unit[0] & 0x80) != 0 || type == 7 || type == 8 || type == 13 || type == 15 || !escaped(unit, length))
            return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto format = VideoFormat::make(h264::sps(4, 4), h264::pps());
    static const QByteArray keyframe =
        h264::lengthPrefixed({h264::idrSlice(4, 4, [](int x, int y) { return QColor::fromHsv((x * 60 + y * 20) % 360, 200, 200); })});
    REQUIRE(format);

    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool passed = checkFrameUnits(payload).ok();
    REQUIRE(passed == sendable(data, size));
    if (!passed)
        return 0;

    H264Decoder decoder;
    REQUIRE(decoder.prepare(*format).ok());
    REQUIRE(decoder.decode(keyframe).ok());
    for (const QByteArray& frame : {payload, keyframe}) {
        const auto decoded = decoder.decode(frame);
        if (decoded.ok() && decoded.value())
            REQUIRE(decoded.value()->view().size == QSize(64, 64));
    }
    return 0;
}
