/*
 * Builds the setting that the viewer screen's tests run in. Every session, host or viewer, comes
 * from makeSession on the one shared in-process discovery, with a fresh device identity and the
 * loopback address. Only the first host started gets HostInbox's handler, so startHost must run
 * before its messages can be read. openScreen must run before watch or showPicture, which reach
 * through `viewer` and `screen`. watch waits for the host's row, clicks it and accepts an invite
 * if one comes; showPicture then has the first host send one keyframe to the viewer, and TearDown
 * destroys the screen before stopping the sessions it was built on.
 */
#pragma once
// What the viewer screen's tests share: a screen on a browsing session, and a plain hosting
// session standing in for the host, over 127.0.0.1 and the in-process discovery. The host's
// session writes down every message it receives; the screen's timers run on a manual clock.

#include "App/Packet/Packet.h"
#include "App/Session/Session.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "App/Views/WatchView/HostList.h"
#include "App/Views/WatchView/WatchView.h"
#include "App/DesignSystem/Components/Rows.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "fixtures/FakeDisplayLayer.h"
#include "fixtures/TinyH264.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace qm::test {

// Pumps Qt events while waiting, so queued signals and timers keep running, and returns false if
// `done` is still false after `ms` milliseconds.
inline bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

// Every blob the host's session received from its viewers, decoded.
class HostInbox {
public:
    // Stores each blob exactly as it arrived, whatever peer sent it; decoding waits until all() is
    // called. The callback captures `this`, so the inbox must outlive the session holding it, and
    // it appends under the same lock that all(), blobs() and clear() take.
    Session::PacketHandler handler()
    {
        return [this](const PeerId&, const QByteArray& blob) {
            std::lock_guard guard(lock_);
            blobs_.push_back(blob);
        };
    }
    // Decodes the stored blobs afresh on every call; blobs that decodeMessage rejects are dropped,
    // so the result can be shorter than blobs().
    std::vector<Packet::Message> all()
    {
        std::lock_guard guard(lock_);
        std::vector<Packet::Message> messages;
        for (const QByteArray& blob : blobs_) {
            if (auto message = Packet::decodeMessage(blob))
                messages.push_back(*message);
        }
        return messages;
    }
    // Returns a copy, so the caller can keep reading while more blobs arrive.
    std::vector<QByteArray> blobs()
    {
        std::lock_guard guard(lock_);
        return blobs_;
    }
    // Keeps only the messages holding a T, in arrival order; for example, of<Message::Reaction>()
    // skips marks and control requests.
    template <class T>
    std::vector<T> of()
    {
        std::vector<T> found;
        for (const Packet::Message& message : all()) {
            if (const T* value = message.as<T>())
                found.push_back(*value);
        }
        return found;
    }
    // Decodes everything again on each call, which is why polling it inside waitFor sees new
    // arrivals.
    template <class T>
    int count()
    {
        return int(of<T>().size());
    }
    void clear()
    {
        std::lock_guard guard(lock_);
        blobs_.clear();
    }

private:
    std::mutex lock_;  // guards `blobs_`
    std::vector<QByteArray> blobs_;
};

class WatchViewTest : public ::testing::Test {
protected:
    // Passed to the screen and its receiver, so their timers and springs move only when a test
    // calls advance().
    ManualClock clock;
    Diagnostics diagnostics{Collect{}};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    Collect switches;  // the receiver's
    // Read through cursorProbeOn each time the screen asks, so a test can change it after
    // openScreen.
    bool probeOn = false;
    // Every recordUsage call in order, as the event name with its parameters; usageCount searches
    // it.
    std::vector<std::pair<QString, QVariantMap>> usage;
    // Counts calls of the screen's leave callback; onLeave, when set, runs after the count goes
    // up.
    int leaves = 0;
    std::function<void()> onLeave;
    // Hosts in the order they were started; host() and `inbox` both refer to the first one.
    std::vector<std::unique_ptr<Session>> hosts;
    HostInbox inbox;  // of the first host
    std::unique_ptr<Session> viewer;
    std::unique_ptr<WatchView> screen;
    FakeDisplayLayer* layer = nullptr;
    // Next frame number for showPicture, which uses it as both sequence and base sequence and then
    // moves it on by one.
    std::uint16_t sequence = 1;

    // Tests below check that a setting is absent, which relies on this running before each one.
    void SetUp() override { clearSettings(); }

    // The screen goes first because it holds a reference to `viewer`; the sessions are then only
    // stopped and are freed along with the fixture.
    void TearDown() override
    {
        screen.reset();
        if (viewer)
            viewer->stop();
        for (auto& host : hosts)
            host->stop();
    }

    // Every call creates a new identity, and create().value() assumes that creation succeeds.
    // Sharing `discovery` is how the viewer's browsing comes to list the hosts.
    std::unique_ptr<Session> makeSession(const QString& name)
    {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
        setup.diagnostics = &diagnostics;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<Session>(std::move(setup), name);
    }

    Session& host() { return *hosts.front(); }

    // Later hosts get no handler from here, so nothing records what they receive.
    Session& startHost(const QString& name = QStringLiteral("Studio"))
    {
        hosts.push_back(makeSession(name));
        Session& session = *hosts.back();
        session.startHosting();
        if (hosts.size() == 1)
            session.setOnPacket(inbox.handler());
        return session;
    }

    // The receiver takes ownership of the layer, and the screen takes the receiver through
    // `setup`; `layer` stays a plain pointer for tests to inspect and must not be deleted by them.
    void openScreen(QSize size = {1000, 800})
    {
        viewer = makeSession(QStringLiteral("Viewer"));
        viewer->startBrowsing();
        WatchView::Setup setup;
        setup.clock = &clock;
        layer = new FakeDisplayLayer;
        setup.receiver = std::make_unique<VideoReceiver>(std::unique_ptr<video::DisplayLayer>(layer), clock, switches);
        setup.cursorProbeOn = [this] { return probeOn; };
        setup.recordUsage = [this](const QString& event, const QVariantMap& params) { usage.emplace_back(event, params); };
        screen = std::make_unique<WatchView>(*viewer, [this] {
            ++leaves;
            if (onLeave)
                onLeave();
        }, NameBinding{}, std::move(setup));
        screen->resize(size);
        screen->show();
    }

    // Returns -1 until browsing has found the host. watch uses it as a row index, so it relies on
    // the list's rows following viewer->hosts() order.
    int rowOf(const Session& host)
    {
        const QList<PeerId>& found = viewer->hosts();
        return int(found.indexOf(host.me()));
    }

    // Taps the host's row and lets the viewer in (hosts of this process trust it once one has).
    void watch(Session& host)
    {
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on unless it checks for a failure.
        ASSERT_TRUE(waitFor([&] { return rowOf(host) >= 0; }));
        // Counting invites before the click tells a new invite apart from older ones, and also
        // lets a host that admits the viewer directly be waited for without any invite.
        const int invites = int(host.invites().size());
        static_cast<QAbstractButton*>(screen->hostList()->rows()[rowOf(host)]->content())->click();
        ASSERT_TRUE(waitFor([&] { return host.invites().size() > invites || viewer->watching() == host.me(); }));
        // Only a new invite is answered; if none came, the viewer is already watching.
        if (host.invites().size() > invites)
            host.invites().back().respond(true);
        ASSERT_TRUE(waitFor([&] { return viewer->watching() == host.me(); }));
        ASSERT_FALSE(screen->showsHostList());
    }
    void watchHost()
    {
        // Starts a default host only when the test has none; otherwise the first host is the one
        // watched.
        if (hosts.empty())
            startHost();
        watch(host());
    }

    // The host sends one frame of a 1920 by 1080 picture; returns once the receiver knows its size.
    void showPicture()
    {
        Packet::Decoded frame;
        // A keyframe that carries its own parameter sets, so the receiver can learn the picture
        // size from this one frame.
        frame.keyframe = true;
        frame.sentMs = clock.hostTimeMs();
        frame.sequence = sequence;
        frame.baseSequence = sequence++;
        frame.sps = h264::sps(120, 68, 0, 8);
        frame.pps = h264::pps();
        frame.payload = h264::lengthPrefixed({QByteArray("\x65\x88", 2)});
        // Sent straight through the host's sender, reliably and to the viewer alone.
        host().sender()->send(Packet::encodeVideo(frame), {viewer->me()}, Session::SendMode::reliable);
        // Returns as soon as the size is known; it does not check that anything was drawn.
        ASSERT_TRUE(waitFor([&] { return screen->receiver().videoSize() == QSize(1920, 1080); }));
    }

    // Lets the network threads deliver what is on its way.
    static void settle(int ms = 300) { QTest::qWait(ms); }

    // The parameters must match `params` as a whole map, so the default empty map matches only
    // events recorded with no parameters.
    int usageCount(const QString& event, const QVariantMap& params = {})
    {
        int n = 0;
        // The bool adds 1 for each match and 0 otherwise.
        for (const auto& [name, p] : usage)
            n += name == event && p == params;
        return n;
    }
};

}  // namespace qm::test
