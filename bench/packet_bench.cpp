// The wire format's hot paths: a 100 KB keyframe packed by the capture and decoded by the
// receiver, and the cursor message sent every 16 ms.

#include "App/Packet/Packet.h"

#include <benchmark/benchmark.h>

using namespace qm::Packet;

namespace {

Decoded keyframe100K()
{
    Decoded frame;
    frame.keyframe = true;
    frame.sentMs = 123456;
    frame.sequence = 300;
    frame.baseSequence = 299;
    frame.sps = QByteArray(12, 'S');
    frame.pps = QByteArray(4, 'P');
    frame.payload = QByteArray(100 * 1024, 'k');
    return frame;
}

void BM_EncodeKeyframe100K(benchmark::State& state)
{
    const Decoded frame = keyframe100K();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeVideo(frame));
    state.SetBytesProcessed(state.iterations() * frame.payload.size());
}
BENCHMARK(BM_EncodeKeyframe100K);

// The receiver's case end to end: the blob arrives in a buffer of its own (one copy, as a socket
// read makes it) and is moved into the decoder, which keeps that buffer as the payload.
void BM_ReceiveAndDecodeKeyframe100K(benchmark::State& state)
{
    const QByteArray packed = encodeVideo(keyframe100K());
    for (auto _ : state) {
        QByteArray blob(packed.constData(), packed.size());
        benchmark::DoNotOptimize(decodeMessage(std::move(blob)));
    }
    state.SetBytesProcessed(state.iterations() * packed.size());
}
BENCHMARK(BM_ReceiveAndDecodeKeyframe100K);

// A blob still held elsewhere: the payload is copied once.
void BM_DecodeKeyframe100KShared(benchmark::State& state)
{
    const QByteArray packed = encodeVideo(keyframe100K());
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeMessage(packed));
    state.SetBytesProcessed(state.iterations() * packed.size());
}
BENCHMARK(BM_DecodeKeyframe100KShared);

void BM_EncodeCursor(benchmark::State& state)
{
    std::uint16_t seq = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeCursor(seq++, 987654, 0.4321, 0.8765));
}
BENCHMARK(BM_EncodeCursor);

void BM_DecodeCursor(benchmark::State& state)
{
    const QByteArray packed = encodeCursor(7, 987654, 0.4321, 0.8765);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeMessage(packed));
}
BENCHMARK(BM_DecodeCursor);

}  // namespace
