// Fuzzes the wire format. The input is first a blob: it must decode to a message or to nothing
// without any fault, and whatever decodes must encode back to the same message. The same bytes
// then choose encoder arguments, with raw bit patterns for the doubles (NaN, infinities,
// extremes): every encoder must produce a blob that decodes to what the documented clamping says.

#include "App/Packet/Packet.h"
#include "support/PacketReencode.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qm;
using namespace qm::Packet;

namespace {

// Variadic, so that a condition may hold commas (braced initialisers).
#define REQUIRE(...)                                                                         \
    do {                                                                                     \
        if (!(__VA_ARGS__)) {                                                                \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #__VA_ARGS__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

// Messages that carry coordinates; only these may encode back to different bytes, so their
// byte-for-byte comparison is skipped.
bool carriesPoint(const Message& message)
{
    return message.is<Message::Cursor>() || message.is<Message::Mark>() || message.is<Message::RelayedMark>()
           || message.is<Message::Input>();
}

// Any blob must decode without a fault, and a message that decodes must re-encode to an equal
// message.
void checkDecoding(const QByteArray& blob)
{
    const auto message = decodeMessage(blob);
    // Only for blobs whose first byte is 0 or 1 must the older decode agree with decodeMessage on
    // whether the blob is accepted; other leading bytes are not compared.
    if (!blob.isEmpty() && std::uint8_t(blob[0]) <= 1)
        REQUIRE(decode(blob).has_value() == message.has_value());

    // An unshared copy takes the path that hands the buffer over to the payload.
    QByteArray unshared(blob.constData(), blob.size());
    // The rvalue overload must give exactly what the const-reference overload gave for the same
    // bytes.
    REQUIRE(decodeMessage(std::move(unshared)) == message);

    if (!message)
        return;
    const QByteArray again = test::reencode(*message);
    REQUIRE(decodeMessage(again) == message);
    // Only a point's negative zero is written back differently (as zero).
    if (!carriesPoint(*message))
        REQUIRE(again == blob);
}

// Reinterprets 64 fuzzed bits, so NaNs with any payload, both infinities, subnormals and negative
// zero all occur.
double rawDouble(FuzzedDataProvider& input) { return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>()); }

// What a coordinate decodes to after the encoder's clamping (NaN: the message is dropped).
double sentCoordinate(double value)
{
    // Zero and below, including -0 and -inf, give 0; anything above 1, including +inf, gives 1;
    // values in between keep only float precision, so 0.1 comes back as about 0.10000000149.
    if (value <= 0)
        return 0;
    if (value > 1)
        return 1;
    return double(static_cast<float>(value));
}

void checkPointEncoders(FuzzedDataProvider& input)
{
    const double x = rawDouble(input);
    const double y = rawDouble(input);
    // A NaN in either coordinate must make all four encoders drop the message, so all four decodes
    // must be empty.
    const bool sendable = !std::isnan(x) && !std::isnan(y);
    const double sx = sendable ? sentCoordinate(x) : 0;
    const double sy = sendable ? sentCoordinate(y) : 0;
    const auto seq = input.ConsumeIntegral<std::uint16_t>();
    const auto sentMs = input.ConsumeIntegral<std::uint32_t>();
    const auto slot = input.ConsumeIntegral<std::uint8_t>();
    const auto buttons = input.ConsumeIntegral<std::uint8_t>();
    // Dereferenced without a check: each raw value from 0 to 3 must map to a Mark.
    const Mark kind = *markFromRaw(input.ConsumeIntegralInRange<std::uint8_t>(0, 3));

    const auto cursor = decodeMessage(encodeCursor(seq, sentMs, x, y));
    const auto mark = decodeMessage(encodeMark(kind, x, y));
    const auto relayed = decodeMessage(encodeRelayedMark(slot, kind, x, y));
    const auto control = decodeMessage(encodeInput(buttons, x, y));
    if (!sendable) {
        REQUIRE(!cursor && !mark && !relayed && !control);
        return;
    }
    REQUIRE(cursor == Message{Message::Cursor{seq, sentMs, sx, sy}});
    REQUIRE(mark == Message{Message::Mark{kind, sx, sy}});
    REQUIRE(relayed == Message{Message::RelayedMark{slot, kind, sx, sy}});
    // Input keeps only the two lowest button bits; buttons 0xFF arrives as 3.
    REQUIRE(control == Message{Message::Input{std::uint8_t(buttons & 3), sx, sy}});
}

void checkTelemetry(FuzzedDataProvider& input)
{
    std::int64_t fields[6];
    for (std::int64_t& field : fields)
        field = input.ConsumeIntegral<std::int64_t>();
    // Wide fields are clamped to the unsigned 32-bit range and narrow ones to the 16-bit range; -5
    // arrives as 0, and 70000 in a narrow field arrives as 65535.
    const auto wide = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 0xFFFFFFFF); };
    const auto narrow = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 0xFFFF); };
    const auto decoded =
        decodeMessage(encodeTelemetry({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]}));
    REQUIRE(decoded == Message{Message::Telemetry{wide(fields[0]), wide(fields[1]), narrow(fields[2]),
                                                  narrow(fields[3]), wide(fields[4]), wide(fields[5])}});
}

void checkLists(FuzzedDataProvider& input)
{
    std::vector<FlightRecord> records(input.ConsumeIntegralInRange<std::size_t>(0, 60));
    for (FlightRecord& r : records)
        r = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::int16_t>(),
             input.ConsumeIntegral<std::uint8_t>()};
    const auto flight = decodeMessage(encodeFlight(records));
    // Flight keeps only the newest records, the last flightCap of them, so with more records than
    // the cap the oldest are dropped.
    const std::size_t kept = std::min(records.size(), flightCap);
    REQUIRE(flight == Message{Message::Flight{std::vector<FlightRecord>(records.end() - kept, records.end())}});

    std::vector<ProbeSample> samples(input.ConsumeIntegralInRange<std::size_t>(0, 80));
    for (ProbeSample& s : samples)
        s = {input.ConsumeBool(), input.ConsumeIntegral<std::uint32_t>(), rawDouble(input), rawDouble(input),
             input.ConsumeIntegral<std::uint16_t>()};
    const auto probe = decodeMessage(encodeProbe(samples));
    REQUIRE(probe && probe->is<Message::Probe>());
    const auto& decoded = probe->as<Message::Probe>()->samples;
    // Probe keeps the first probeCap samples, so they are compared index by index from the start,
    // unlike Flight, which keeps the end.
    REQUIRE(decoded.size() == std::min(samples.size(), probeCap));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const ProbeSample& sent = samples[i];
        const ProbeSample& got = decoded[i];
        REQUIRE(got.drawn == sent.drawn && got.ms == sent.ms && got.seq == sent.seq);
        for (const auto& [value, fraction] : {std::pair{sent.x, got.x}, std::pair{sent.y, got.y}}) {
            REQUIRE(fraction >= 0 && fraction <= 1);
            if (std::isnan(value))
                REQUIRE(fraction == 0);
            else
                REQUIRE(std::fabs(fraction - std::clamp(value, 0.0, 1.0)) <= 0.5 / 65535 + 1e-12);
        }
    }
}

void checkVideo(FuzzedDataProvider& input)
{
    Decoded frame;
    frame.keyframe = input.ConsumeBool();
    frame.sentMs = input.ConsumeIntegral<std::uint32_t>();
    frame.recovery = input.ConsumeBool();
    frame.droppable = input.ConsumeBool();
    frame.sequence = input.ConsumeIntegral<std::uint16_t>();
    frame.baseSequence = input.ConsumeIntegral<std::uint16_t>();
    // ltrToken, sps and pps are set only some of the time, so frames both with and without each
    // are round-tripped.
    if (input.ConsumeBool())
        frame.ltrToken = input.ConsumeIntegral<std::uint64_t>();
    const auto bytes = [&](std::size_t most) {
        const std::string taken = input.ConsumeRandomLengthString(most);
        return QByteArray(taken.data(), qsizetype(taken.size()));
    };
    if (QByteArray sps = bytes(64); !sps.isEmpty())
        frame.sps = sps;
    if (QByteArray pps = bytes(64); !pps.isEmpty())
        frame.pps = pps;
    frame.payload = bytes(4096);
    // An empty payload is replaced by one zero byte, so the encoder is always given a payload.
    if (frame.payload.isEmpty())
        frame.payload = QByteArray(1, '\0');
    const QByteArray blob = encodeVideo(frame);
    // The flags byte may use only its three lowest bits.
    REQUIRE(std::uint8_t(blob[videoFlagsOffset]) <= 7);
    REQUIRE(decode(blob) == frame);
    REQUIRE(decodeMessage(blob) == Message{Message::Video{frame}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The raw input is first tried as a blob; the same bytes are then read again by
    // FuzzedDataProvider as encoder arguments, which turn to zeros once the bytes run out.
    checkDecoding(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    FuzzedDataProvider input(data, size);
    // The order of these checks decides which input bytes feed which arguments, so reordering them
    // changes what each corpus entry tests.
    checkPointEncoders(input);
    checkTelemetry(input);
    checkLists(input);
    checkVideo(input);
    return 0;
}
