// A witness watching a busy screen (qm-stamp-screen's light scene at 1280x720) on a real host
// over loopback, alone and then with a viewer beside it that stopped reading but still sends
// heartbeats (tests/fixtures/Flooder's stalled kind): the witness's pictures a second and its
// screen-to-picture latency (p50, p95) alone (3 s) and in the 10 s after the stalled viewer was
// admitted, and how long the host kept the stalled viewer (-1: still connected at the end of the
// patience).
//
// BM_SlowReaderBeside: the same with a viewer that reads steadily at 4, 20 or 200 KB/s (the
// Flooder's slow kind) instead: the witness's pictures beside it as a share of its pictures
// alone, whether the host kept the slow reader for 40 s, and the pictures it could start from
// (keyframes and recovery frames) it read in that time.
//
// BM_AdmissionWhileHandshakesTalk: a host transport on 127.0.0.1 whose sixteen handshake places
// are held by connections that keep talking and never join (tests/fixtures/HandshakeHolders: a
// byte of a ClientHello every 0.3 s, or TLS and then heartbeats), renewed as the host closes
// them, from four other addresses or with four from the viewer's own: how long a real viewer
// waits to be admitted (-1: not within 60 s).
//
// BM_AdmissionWhileJoinsFlood: the same host while 32 peers from 127.0.0.2, each with a key and a
// name of its own, ask to join and then only send heartbeats, renewed as the host closes them:
// how long a real viewer from 127.0.0.1 waits to be admitted once the host answers its request
// (-1: refused or not within 20 s), the flood's requests the host holds unanswered when it asks,
// and the age of the oldest unanswered request after 20 s of flood.
//
// BM_AdmissionWhileHandshakesRenew: the same host while sixteen silent connections from four
// other addresses are each closed by their sender after 0.4 s and reopened at once: how long a
// real viewer waits to be admitted (-1: not within 20 s), and the connections they opened a
// second before it asked.
//
// BM_AdmissionWhileManyAddressesHoldOneEach: the same host while an attacker with 17 or 64
// addresses (127.0.1.x) holds one handshake place on each, a handshake past TLS that says
// nothing more, reopened as soon as the host closes it: how long a real viewer waits to be
// admitted (-1: not within 20 s), and the connections the attacker opened a second before it asked.

#include "fixtures/Flooder.h"
#include "fixtures/HandshakeHolders.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/HeadlessRun.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/LogLines.h"

#include "Platform/Net/LocalDiscovery.h"
#include "Platform/Net/PeerTransport.h"

#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <future>
#include <map>
#include <mutex>

using namespace qm;

namespace {

constexpr int kAloneMs = 3000;
constexpr int kBesideMs = 10'000;
constexpr int kPatienceMs = 60'000;
constexpr int kSlowReaderMs = 40'000;
constexpr int kAdmissionPatienceMs = 60'000;
constexpr int kFloodPatienceMs = 20'000;

struct Window {
    double picturesPerSecond = 0;
    std::vector<double> latencyMs;
};

Window watch(test::HeadlessViewer& witness, int ms, const std::function<void()>& meanwhile = [] {})
{
    const auto before = witness.stats();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        QTest::qWait(20);
        meanwhile();
    }
    const auto after = witness.stats();
    Window window;
    window.picturesPerSecond = double(after.pictures - before.pictures) * 1000.0 / double(elapsed.elapsed());
    window.latencyMs.assign(after.latencyMs.begin() + std::ptrdiff_t(before.latencyMs.size()), after.latencyMs.end());
    return window;
}

// A host over the busy screen and a witness that shows its pictures, past its first keyframe.
struct WitnessRun {
    std::unique_ptr<test::StampScreen> screen;
    Diagnostics diagnostics{Collect{.log = true}};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::unique_ptr<test::HeadlessHost> host;
    std::unique_ptr<test::HeadlessViewer> witness;
    quint16 port = 0;

    ~WitnessRun()
    {
        if (!host)
            return;
        auto stopping = host->stop();
        (void)QTest::qWaitFor([&] { return stopping.isReady(); }, 30'000);
    }
};

// Null, with the benchmark skipped, when the run cannot start.
std::unique_ptr<WitnessRun> startWitnessRun(benchmark::State& state)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server) {
        state.SkipWithError(("no test X server: " + whyNot).toStdString().c_str());
        return nullptr;
    }
    test::HeadlessRunSetup setup;
    setup.stampScreen = test::findStampScreen();
    setup.noise = true;  // large frames: a link that stops reading fills up at once
    auto run = std::make_unique<WitnessRun>();
    auto screen = test::showStampScreen(*server, setup);
    if (!screen) {
        state.SkipWithError(screen.error().text.toStdString().c_str());
        return nullptr;
    }
    run->screen = std::move(screen).value();
    run->host = std::make_unique<test::HeadlessHost>(test::HeadlessHost::Options{
        server->display(), run->discovery, QHostAddress(QHostAddress::LocalHost), QStringLiteral("Host"), {},
        &run->diagnostics});
    run->host->start();
    test::HeadlessViewer::Options options;
    options.discovery = run->discovery;
    options.name = QStringLiteral("Witness");
    run->witness = std::make_unique<test::HeadlessViewer>(options);
    run->witness->start();
    if (!QTest::qWaitFor([&] { return run->witness->stats().pictures > 0; }, 60'000)) {
        state.SkipWithError("the witness showed no picture");
        return nullptr;
    }
    QTest::qWait(1000);  // past the first keyframe's burst
    run->port = test::findHostPort(*run->discovery);
    return run;
}

void BM_StalledViewer(benchmark::State& state)
{
    for (auto _ : state) {
        auto run = startWitnessRun(state);
        if (!run)
            return;
        auto& host = *run->host;
        const Window alone = watch(*run->witness, kAloneMs);

        test::Flooder stalled(test::Flooder::Kind::stalled, run->port, QStringLiteral("Stalled"));
        if (!stalled.waitFlooding() || !QTest::qWaitFor([&] { return host.session().connected().size() == 2; }, 30'000)) {
            state.SkipWithError("the stalled viewer was not admitted");
            return;
        }
        QElapsedTimer admitted;
        admitted.start();
        double closedAfter = -1;
        const auto closed = [&] {
            if (closedAfter < 0 && host.session().connected().size() == 1)
                closedAfter = double(admitted.elapsed()) / 1000.0;
            return closedAfter >= 0;
        };
        const Window beside = watch(*run->witness, kBesideMs, [&] { (void)closed(); });
        (void)QTest::qWaitFor(closed, kPatienceMs);

        state.counters["alone_pictures_per_second"] = alone.picturesPerSecond;
        state.counters["alone_latency_p50_ms"] = test::percentile(alone.latencyMs, 50);
        state.counters["alone_latency_p95_ms"] = test::percentile(alone.latencyMs, 95);
        state.counters["stalled_beside_pictures_per_second"] = beside.picturesPerSecond;
        state.counters["stalled_beside_latency_p50_ms"] = test::percentile(beside.latencyMs, 50);
        state.counters["stalled_beside_latency_p95_ms"] = test::percentile(beside.latencyMs, 95);
        state.counters["stalled_closed_after_s"] = closedAfter;
        const QStringList lines = test::logLines(run->diagnostics);
        state.counters["backed_up_lines"] = double(lines.filter(QStringLiteral("backed up")).size());
        state.counters["forcing_keyframe_lines"] = double(lines.filter(QStringLiteral("forcing a keyframe")).size());
    }
}
BENCHMARK(BM_StalledViewer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The witness alone, then beside a reader at `state.range(0)` bytes a second.
void BM_SlowReaderBeside(benchmark::State& state)
{
    for (auto _ : state) {
        auto run = startWitnessRun(state);
        if (!run)
            return;
        auto& host = *run->host;
        const Window alone = watch(*run->witness, kAloneMs);

        test::Flooder slow(test::Flooder::Kind::slow, run->port, QStringLiteral("Slow"), state.range(0));
        if (!slow.waitFlooding() || !QTest::qWaitFor([&] { return host.session().connected().size() == 2; }, 30'000)) {
            state.SkipWithError("the slow reader was not admitted");
            return;
        }
        QElapsedTimer admitted;
        admitted.start();
        double secondResyncAfter = -1;
        double closedAfter = -1;
        const Window beside = watch(*run->witness, kSlowReaderMs, [&] {
            if (secondResyncAfter < 0 && slow.resyncFrames() > 1)  // past the one it joined with
                secondResyncAfter = double(admitted.elapsed()) / 1000.0;
            if (closedAfter < 0 && host.session().connected().size() == 1)
                closedAfter = double(admitted.elapsed()) / 1000.0;
        });
        state.counters["alone_pictures_per_second"] = alone.picturesPerSecond;
        state.counters["beside_pictures_per_second"] = beside.picturesPerSecond;
        state.counters["beside_share_of_alone"] = beside.picturesPerSecond / std::max(alone.picturesPerSecond, 1e-9);
        state.counters["beside_latency_p50_ms"] = test::percentile(beside.latencyMs, 50);
        state.counters["slow_closed_after_s"] = closedAfter;
        state.counters["slow_read_bytes_per_second"] = double(slow.bytesRead()) * 1000.0 / double(admitted.elapsed());
        state.counters["slow_resync_frames"] = double(slow.resyncFrames());
        state.counters["slow_second_resync_after_s"] = secondResyncAfter;
    }
}
BENCHMARK(BM_SlowReaderBeside)->Arg(4 * 1024)->Arg(20 * 1024)->Arg(200 * 1024)->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();

// A host transport on 127.0.0.1 on the system clock that answers each request to join as
// `allow` says, and keeps what it has not answered.
class ListeningHost {
public:
    ListeningHost(const net::NetLimits& limits, std::function<bool(const net::Invitation&)> allow)
    {
        net::TransportCallbacks callbacks;
        callbacks.invited = [this, allow = std::move(allow)](const net::Invitation& invitation) {
            if (allow(invitation)) {
                transport_->answer(invitation.link, true);
                return;
            }
            std::lock_guard guard(lock_);
            unanswered_[invitation.link] = Clock::system().uptime();
        };
        callbacks.withdrawn = [this](std::uint64_t link) {
            std::lock_guard guard(lock_);
            unanswered_.erase(link);
        };
        transport_ = std::make_unique<net::PeerTransport>(
            net::TransportConfig{id_, net::DeviceIdentity::create().value(), &Clock::system(),
                                 QHostAddress(QHostAddress::LocalHost), limits},
            std::move(callbacks));
        std::promise<quint16> listening;
        transport_->listen([&](Result<quint16> port) { listening.set_value(port.ok() ? port.value() : 0); });
        port = listening.get_future().get();
    }
    ~ListeningHost() { transport_.reset(); }

    // How long a real viewer from 127.0.0.1 waits to be admitted; -1 when it is not within `ms`.
    double admissionWait(const net::NetLimits& limits, int ms)
    {
        net::PeerTransport viewer(net::TransportConfig{PeerId::make("Viewer"), net::DeviceIdentity::create().value(),
                                                       &Clock::system(), QHostAddress(QHostAddress::LocalHost), limits},
                                  {});
        QElapsedTimer waited;
        waited.start();
        viewer.connectTo(id_, {QHostAddress(QHostAddress::LocalHost)}, port, "ctx");
        const bool in = QTest::qWaitFor([&] { return !viewer.connectedPeers().isEmpty(); }, ms);
        return in ? double(waited.elapsed()) / 1000.0 : -1;
    }
    int unanswered() const
    {
        std::lock_guard guard(lock_);
        return int(unanswered_.size());
    }
    double oldestUnansweredSeconds() const
    {
        std::lock_guard guard(lock_);
        double oldest = 0;
        for (const auto& [link, since] : unanswered_)
            oldest = std::max(oldest, Clock::system().uptime() - since);
        return oldest;
    }

    quint16 port = 0;

private:
    const PeerId id_ = PeerId::make("Host");
    mutable std::mutex lock_;  // guards `unanswered_`; the callbacks run on the network thread
    std::map<std::uint64_t, double> unanswered_;  // link to when its request came
    std::unique_ptr<net::PeerTransport> transport_;
};

// Holders of `state.range(0)`: 0 a ClientHello a byte at a time, 1 heartbeats after TLS; from
// four other addresses (`state.range(1)` 0) or with four from the viewer's own (1).
void BM_AdmissionWhileHandshakesTalk(benchmark::State& state)
{
    const auto kind = state.range(0) == 0 ? test::HandshakeHolders::Kind::trickling : test::HandshakeHolders::Kind::heartbeats;
    const QStringList addresses = state.range(1) == 0
                                      ? QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}
                                      : QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    const net::NetLimits limits;
    for (auto _ : state) {
        ListeningHost host(limits, [](const net::Invitation&) { return true; });
        test::HandshakeHolders holders(kind, host.port, addresses, limits.maxHandshakesPerAddress);
        if (!QTest::qWaitFor([&] { return holders.standing() == limits.maxHandshakes; }, 30'000)) {
            state.SkipWithError("the holders did not take the places");
            return;
        }
        QTest::qWait(3000);  // the holders come and go a while first
        state.counters["viewer_waited_s"] = host.admissionWait(limits, kAdmissionPatienceMs);
        state.counters["holders_closed"] = double(holders.ended());
    }
}
BENCHMARK(BM_AdmissionWhileHandshakesTalk)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();

void BM_AdmissionWhileJoinsFlood(benchmark::State& state)
{
    const net::NetLimits limits;
    for (auto _ : state) {
        // The host's user lets the real viewer in and leaves the flood's requests unanswered.
        ListeningHost host(limits, [](const net::Invitation& i) { return i.peer.displayName() == "Viewer"; });
        test::HandshakeHolders flood(test::HandshakeHolders::Kind::joining, host.port, {"127.0.0.2"}, 32);
        QTest::qWait(3000);  // the flood takes what it can
        const int heldForFlood = host.unanswered();
        QElapsedTimer flooding;
        flooding.start();
        state.counters["viewer_waited_s"] = host.admissionWait(limits, kFloodPatienceMs);
        state.counters["flood_requests_held"] = heldForFlood;
        QTest::qWait(std::max<qint64>(0, kFloodPatienceMs - flooding.elapsed()));
        state.counters["oldest_unanswered_after_20s_s"] = host.oldestUnansweredSeconds();
        state.counters["flood_connections"] = flood.opened();
    }
}
BENCHMARK(BM_AdmissionWhileJoinsFlood)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AdmissionWhileHandshakesRenew(benchmark::State& state)
{
    const net::NetLimits limits;
    const QStringList addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (auto _ : state) {
        ListeningHost host(limits, [](const net::Invitation&) { return true; });
        test::HandshakeHolders holders(test::HandshakeHolders::Kind::silent, host.port, addresses,
                                       limits.maxHandshakesPerAddress, 400);
        QElapsedTimer renewing;
        renewing.start();
        QTest::qWait(3000);  // the holders come and go a while first
        state.counters["holders_opened_per_second"] = double(holders.opened()) * 1000.0 / double(renewing.elapsed());
        state.counters["viewer_waited_s"] = host.admissionWait(limits, kFloodPatienceMs);
    }
}
BENCHMARK(BM_AdmissionWhileHandshakesRenew)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AdmissionWhileManyAddressesHoldOneEach(benchmark::State& state)
{
    const net::NetLimits limits;
    QStringList addresses;
    for (int i = 1; i <= state.range(0); ++i)
        addresses << QStringLiteral("127.0.1.%1").arg(i);
    for (auto _ : state) {
        ListeningHost host(limits, [](const net::Invitation&) { return true; });
        test::HandshakeHolders holders(test::HandshakeHolders::Kind::tlsSilent, host.port, addresses, 1, 0, true);
        QElapsedTimer renewing;
        renewing.start();
        QTest::qWait(3000);  // the places change hands a while first
        state.counters["attacker_opened_per_second"] = double(holders.opened()) * 1000.0 / double(renewing.elapsed());
        state.counters["viewer_waited_s"] = host.admissionWait(limits, kFloodPatienceMs);
    }
}
BENCHMARK(BM_AdmissionWhileManyAddressesHoldOneEach)->Arg(17)->Arg(64)->Iterations(1)->Repetitions(5)
    ->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
