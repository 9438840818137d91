// Throughput and one-way latency of blobs between a host and an admitted viewer on loopback:
// reliable 100 KB blobs (keyframe-sized) and unreliable 15-byte blobs (cursor-sized). Sends
// run off the GUI thread, as the coordinator's queues do.

#include "Platform/Net/PeerTransport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace qm;
using namespace qm::net;

namespace {

using Steady = std::chrono::steady_clock;

// Brings up a host and a viewer on loopback and holds them connected for one benchmark; the
// constructor blocks until the viewer reports connected, so every send in the loops goes over an
// admitted link.
struct Pair {
    std::mutex lock;  // guards the two fields below
    std::condition_variable arrived;
    // Arrivals over the pair's whole life; the benchmarks take a target relative to this, never an
    // absolute count.
    std::int64_t count = 0;
    Steady::time_point lastArrival;
    std::promise<Invitation> invitation;
    std::promise<void> connected;
    // A promise's value can be set only once, so only the first connected state fulfils it.
    bool connectedOnce = false;

    PeerId hostId = PeerId::make("Bench host");
    PeerId viewerId = PeerId::make("Bench viewer");
    std::unique_ptr<PeerTransport> host;
    std::unique_ptr<PeerTransport> viewer;

    Pair()
    {
        TransportCallbacks hostCallbacks;
        hostCallbacks.invited = [this](const Invitation& i) { invitation.set_value(i); };
        host = std::make_unique<PeerTransport>(
            TransportConfig{hostId, DeviceIdentity::create().value(), &Clock::system(), QHostAddress(QHostAddress::LocalHost), {}},
            hostCallbacks);
        TransportCallbacks viewerCallbacks;
        viewerCallbacks.stateChanged = [this](const PeerId&, PeerState state) {
            if (state == PeerState::connected && !connectedOnce) {
                connectedOnce = true;
                connected.set_value();
            }
        };
        // Runs on the viewer's network thread: it counts and stamps the arrival under the lock,
        // then wakes waiters after releasing it.
        viewerCallbacks.received = [this](const PeerId&, const QByteArray&) {
            {
                std::lock_guard g(lock);
                ++count;
                lastArrival = Steady::now();
            }
            arrived.notify_all();
        };
        viewer = std::make_unique<PeerTransport>(
            TransportConfig{viewerId, DeviceIdentity::create().value(), &Clock::system(), QHostAddress(QHostAddress::LocalHost), {}},
            viewerCallbacks);
        // The handshake's order: the host's port is known only once listening finishes (0 if it
        // failed), the viewer dials it, the host's invited callback hands over the link to accept,
        // and the viewer's connected state ends the wait.
        std::promise<quint16> port;
        host->listen([&](Result<quint16> r) { port.set_value(r.ok() ? r.value() : 0); });
        viewer->connectTo(hostId, {QHostAddress(QHostAddress::LocalHost)}, port.get_future().get(), "bench");
        host->answer(invitation.get_future().get().link, true);
        connected.get_future().wait();
    }

    void waitFor(std::int64_t total)
    {
        std::unique_lock g(lock);
        // The predicate covers arrivals that came before the wait began and spurious wakeups.
        arrived.wait(g, [&] { return count >= total; });
    }
    std::int64_t received()
    {
        std::lock_guard g(lock);
        return count;
    }
};

void BM_ReliableThroughput100KB(benchmark::State& state)
{
    Pair pair;
    const QByteArray blob(100 * 1000, 'k');
    constexpr int kBatch = 100;
    for (auto _ : state) {
        // Taken before sending, so arrivals left over from earlier iterations don't count toward
        // this batch.
        const std::int64_t target = pair.received() + kBatch;
        // The sends run on their own thread, joined before waiting; each iteration moves 100 ×
        // 100,000 = 10,000,000 bytes.
        std::thread([&] {
            for (int i = 0; i < kBatch; ++i)
                pair.host->sender()->send(blob, {pair.viewerId}, SendMode::reliable);
        }).join();
        pair.waitFor(target);
    }
    state.SetBytesProcessed(state.iterations() * kBatch * blob.size());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time, since the work happens on threads other than the timed one.
BENCHMARK(BM_ReliableThroughput100KB)->Unit(benchmark::kMillisecond)->UseRealTime();

// One blob at a time: the time from send to its arrival on the viewer's network thread.
void latency(benchmark::State& state, int size, SendMode mode)
{
    Pair pair;
    const QByteArray blob(size, 'c');
    for (auto _ : state) {
        const std::int64_t target = pair.received() + 1;
        const auto start = Steady::now();
        pair.host->sender()->send(blob, {pair.viewerId}, mode);
        pair.waitFor(target);
        Steady::time_point arrival;
        {
            std::lock_guard g(pair.lock);
            arrival = pair.lastArrival;
        }
        // Measured up to the time stamp taken on the network thread, not to when this thread woke,
        // so the wake-up delay is left out.
        state.SetIterationTime(std::chrono::duration<double>(arrival - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UnreliableLatency15B(benchmark::State& state) { latency(state, 15, SendMode::unreliable); }
BENCHMARK(BM_UnreliableLatency15B)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_ReliableLatency100KB(benchmark::State& state) { latency(state, 100 * 1000, SendMode::reliable); }
BENCHMARK(BM_ReliableLatency100KB)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Unreliable 15-byte blobs back to back: how many per second the link carries.
void BM_UnreliableThroughput15B(benchmark::State& state)
{
    Pair pair;
    const QByteArray blob(15, 'c');
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        const std::int64_t before = pair.received();
        std::thread([&] {
            for (int i = 0; i < kBatch; ++i)
                pair.host->sender()->send(blob, {pair.viewerId}, SendMode::unreliable);
        }).join();
        // The sender's dropped count is read after the batch's sends return and lowers the target:
        // with 5,000 received before and a dropped count of 12, the wait ends at 5,988.
        pair.waitFor(before + kBatch - pair.host->sender()->counters().dropped.load());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_UnreliableThroughput15B)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
