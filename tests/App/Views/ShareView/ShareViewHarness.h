/*
 * Wires a real hosting Session and its Broadcast coordinator to fakes that tests read and steer
 * through public fields. Every outgoing blob is logged in `sent` before it goes to the session's
 * sender, each capture the coordinator asks for is a FakeBroadcastCapture kept in `captures`, and
 * each host hook either returns a field or counts a call. A test builds the harness, calls show()
 * to make the ShareView, drives viewer sessions over loopback with ask, join, leave and say, and
 * answers dialogs through the prompt helpers. Teardown runs the view down first, then the viewers,
 * then the host session.
 */
#pragma once
// A host screen over fakes: a hosting session on loopback with real viewer sessions that join
// it, a coordinator with fake captures and input, a fake display list, names, checks, mover and
// usage log, and a manual clock. Offscreen widgets.

#include "App/Broadcast/Broadcast.h"
#include "App/Packet/Packet.h"
#include "App/QuillimarchApp/PreviewWindows.h"
#include "App/Session/Session.h"
#include "App/Trust.h"
#include "App/Views/ShareView/ShareView.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "fixtures/FakeBroadcastCapture.h"
#include "fixtures/FakeVirtualDisplays.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qm::test {

// Pumps events until `done` holds or the time runs out; the result says which came first.
inline bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

inline void spin()
{
    // Twenty passes let chains of posted events and queued signals settle, where a single pass can
    // leave follow-ups queued.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// What a tool tip shows: tool tips read text that might be markup as rich text.
inline QString shownToolTip(const QString& tip)
{
    // Plain text comes back unchanged; markup such as "<b>Hi</b>" is parsed and reads "Hi".
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

inline CaptureDisplay screen(std::uint32_t id, QRect bounds = QRect(0, 0, 1920, 1080)) { return {id, bounds}; }

// Writes down each move; with `held`, a move finishes only when the test calls `finish()`.
class FakeMover final : public DisplayMover {
public:
    // The move is logged before any wait, so a test sees it even while it is held; the result is a
    // 1920×1080 rectangle at the rounded origin.
    QCoro::Task<Result<QRect>> move(std::uint32_t display, QPointF origin) override
    {
        moves.push_back({display, origin});
        if (held)
            co_await gate_;
        co_return QRect(origin.toPoint(), QSize(1920, 1080));
    }
    // Releases the gate, so any move waiting on it completes.
    void finish() { gate_.set(); }
    std::vector<std::pair<std::uint32_t, QPointF>> moves;
    bool held = false;

private:
    ManualEvent gate_;
};

// Grants follow `trusted` (the presenter's mouse is always watched); nothing is posted.
class FakeTrust final : public HostInputSeam {
public:
    bool trusted() override { return allow; }
    // Always reports that watching started, and never keeps the callback.
    bool startWatching(std::function<void()>) override { return true; }
    bool allow = true;
};

struct Usage {
    QString name;
    QVariantMap parameters;
};

class ShareViewHarness {
public:
    // Settings are cleared before anything reads them, and the session is hosting before the
    // coordinator is built on its sender.
    explicit ShareViewHarness(bool manualCaptures = false) : manual_(manualCaptures)
    {
        clearSettings();
        hostSession = makeSession(QStringLiteral("Studio"), hostKey);
        hostSession->startHosting();

        Broadcast::Dependencies deps;
        std::shared_ptr<Session::Sender> sender = hostSession->sender();
        // The lambda holds its own reference to the sender; the lock covers only the log entry,
        // not the send.
        deps.send = [this, sender](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode,
                                   net::SendHold pending) {
            {
                std::lock_guard guard(lock);
                sent.push_back({blob, to, mode});
            }
            sender->send(blob, to, mode, std::move(pending));
        };
        deps.makeCapture = [this]() -> std::shared_ptr<BroadcastCapture> {
            auto capture = std::make_shared<FakeBroadcastCapture>(manual_);
            // std::exchange empties failNextStart, so only the next capture fails and later ones
            // start normally.
            if (failNextStart)
                capture->failWith = Error{"capture", 1, *std::exchange(failNextStart, std::nullopt)};
            captures.push_back(capture);
            return capture;
        };
        // Reads `listed` on each call, so a test that changes it changes what the coordinator sees
        // next.
        deps.listDisplays = [this]() -> Result<std::vector<CaptureDisplay>> { return listed; };
        deps.forgetSlot = [](std::uint8_t) {};
        deps.clearMarks = [] {};
        deps.flushUpload = [] {};
        deps.applyMark = [](std::uint32_t, std::uint8_t, Packet::Mark, double, double) {};
        deps.recordUsage = [this](const QString& name, const QVariantMap& p) { usage.push_back({name, p}); };
        deps.input = input;
        deps.clock = &clock;
        deps.diagnostics = &diagnostics;
        broadcast = Broadcast::create(std::move(deps));
    }

    // The view goes first so it stops using the session and coordinator, and spin() lets deferred
    // work run; viewers stop before the host, and the packet handler is cleared before the host
    // session stops.
    ~ShareViewHarness()
    {
        view.reset();
        spin();
        for (auto& v : viewers)
            v->stop();
        hostSession->setOnPacket({});
        hostSession->stop();
    }

    ShareHost host()
    {
        ShareHost host;
        host.broadcast = broadcast;
        // A weak pointer keeps the session's packet handler from holding the coordinator alive; a
        // packet that arrives once it is gone is dropped.
        std::weak_ptr<Broadcast> weak = broadcast;
        host.routePackets = [this, weak] {
            routed++;
            hostSession->setOnPacket([weak](const PeerId& peer, const QByteArray& blob) {
                if (auto b = weak.lock())
                    b->receive(blob, peer);
            });
        };
        host.stop = [this] {
            stops++;
            return broadcast->stop();
        };
        host.displays = [this] { return listed; };
        // Looks only in `listed`; an unknown id gives no bounds.
        host.bounds = [this](std::uint32_t id) -> std::optional<QRect> {
            for (const CaptureDisplay& d : listed)
                if (d.id == id)
                    return d.bounds;
            return std::nullopt;
        };
        host.labels = [this] { return labels; };
        host.mayCapture = [this] { return mayCapture; };
        host.askToCapture = [this] { askedToCapture++; };
        host.mover = &mover;
        host.virtualDisplays = virtualDisplays;
        host.clearMarks = [this](std::uint32_t display) { clearedMarks.push_back(display); };
        host.openPreview = [this](std::uint32_t display) { previews.open(display); };
        host.recordUsage = [this](const QString& name, const QVariantMap& p) { usage.push_back({name, p}); };
        host.tickDiagnostics = [this] { ticks++; };
        host.diagnostics = &diagnostics;
        host.showNeeds = [this] { needsShown++; };
        // Counts the call and returns whatever relaunchFails holds.
        host.relaunch = [this] {
            relaunches++;
            return relaunchFails;
        };
        host.quit = [this] { quits++; };
        host.clock = &clock;
        return host;
    }

    // Makes the host screen and brings it on screen.
    ShareView& show()
    {
        // The leave callback only counts.
        view = std::make_unique<ShareView>(*hostSession, [this] { leaves++; }, host());
        view->resize(800, 700);
        view->show();
        spin();
        return *view;
    }

    std::unique_ptr<Session> makeSession(const QString& name, std::shared_ptr<const net::DeviceIdentity> key)
    {
        Session::Setup setup;
        setup.discovery = discovery;
        setup.identity = std::move(key);
        setup.diagnostics = &diagnostics;
        setup.clock = &clock;
        // Listens on loopback only, so the host and its viewers stay on this machine.
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        // Heartbeats need not cross, nor what waits be taken, between the manual clock's steps here.
        setup.limits.silenceSeconds = 1e6;
        setup.limits.stallSeconds = 1e6;
        return std::make_unique<Session>(std::move(setup), name);
    }

    // A viewer that asks to join; it waits as an invitation unless `trustedBefore`.
    Session& ask(const QString& name, bool trustedBefore = false)
    {
        // Each viewer gets a fresh identity, so each one is a separate device to the host.
        auto key = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
        if (trustedBefore)
            Trust::approve(key->token().toUtf8(), name);
        viewers.push_back(makeSession(name, key));
        Session& viewer = *viewers.back();
        viewer.startBrowsing();
        // The viewer joins only after discovery lists the host.
        EXPECT_TRUE(waitFor([&] { return viewer.hosts().contains(hostSession->me()); }));
        viewer.join(hostSession->me());
        return viewer;
    }
    // A viewer admitted without a prompt.
    Session& join(const QString& name)
    {
        // Asks as a trusted device, then waits until the host counts the viewer as connected.
        Session& viewer = ask(name, true);
        EXPECT_TRUE(waitFor([&] { return hostSession->connected().contains(viewer.me()); }));
        spin();
        return viewer;
    }
    void leave(Session& viewer)
    {
        // The id is kept so that, after the stop, the test can check that the host dropped this
        // peer.
        const PeerId me = viewer.me();
        viewer.stop();
        EXPECT_TRUE(waitFor([&] { return !hostSession->connected().contains(me); }));
        spin();
    }
    // The viewer sends one message to the host and the coordinator handles it.
    void say(Session& viewer, const QByteArray& blob)
    {
        // Reliable, and addressed to the host alone.
        viewer.sender()->send(blob, {hostSession->me()}, net::SendMode::reliable);
    }

    std::vector<Usage> usageNamed(const QString& name) const
    {
        std::vector<Usage> found;
        for (const Usage& u : usage)
            if (u.name == name)
                found.push_back(u);
        return found;
    }
    std::vector<QByteArray> sentTo(const PeerId& peer)
    {
        std::lock_guard guard(lock);
        std::vector<QByteArray> blobs;
        for (const auto& s : sent)
            if (s.to.contains(peer))
                blobs.push_back(s.blob);
        return blobs;
    }
    FakeBroadcastCapture* captureOf(std::uint32_t id)
    {
        // Searches newest first, so a display that was captured more than once gives its latest
        // capture; nullptr when there is none.
        for (auto it = captures.rbegin(); it != captures.rend(); ++it)
            if ((*it)->display == id)
                return it->get();
        return nullptr;
    }

    // The open prompt (window-modal box), if any.
    QMessageBox* prompt() const
    {
        if (!view)
            return nullptr;
        // Returns the first visible box; hidden ones are skipped.
        for (QMessageBox* box : view->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    QStringList promptButtons() const
    {
        QStringList texts;
        if (QMessageBox* box = prompt())
            for (QAbstractButton* button : box->buttons())
                texts << button->text();
        // Sorted, so comparisons do not depend on the order of the buttons.
        texts.sort();
        return texts;
    }
    // Clicks the open prompt's button with this text.
    bool answer(const QString& text)
    {
        QMessageBox* box = prompt();
        if (!box)
            return false;
        // Needs an exact text match; false when no prompt is open or no button matches.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) {
                button->click();
                spin();
                return true;
            }
        return false;
    }

    struct Sent {
        QByteArray blob;
        QList<PeerId> to;
        net::SendMode mode;
    };

    // Members start in declaration order, so the clock exists before the diagnostics and sessions
    // that are given it.
    ManualClock clock;
    // Logging is on, so tests can look for log lines.
    Diagnostics diagnostics{Collect{.log = true}, clock};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::shared_ptr<const net::DeviceIdentity> hostKey =
        std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
    std::unique_ptr<Session> hostSession;
    std::vector<std::unique_ptr<Session>> viewers;

    // Grants input by default (allow starts true).
    std::shared_ptr<FakeTrust> input = std::make_shared<FakeTrust>();
    std::vector<std::shared_ptr<FakeBroadcastCapture>> captures;
    std::optional<QString> failNextStart;  // the next capture fails to start with this text
    std::mutex lock;  // guards `sent` (sends may come from other threads)
    std::vector<Sent> sent;
    std::shared_ptr<Broadcast> broadcast;

    bool mayCapture = true;
    int askedToCapture = 0;
    // Display 11 is 1920×1080 at the origin; display 12 is 1512×982 just to its right, at x 1920.
    std::vector<CaptureDisplay> listed = {screen(11), screen(12, QRect(1920, 0, 1512, 982))};
    std::vector<DisplayLabel> labels;
    // Extended desktops join and leave `listed`.
    std::shared_ptr<testing::FakeVirtualDisplays> virtualDisplays =
        std::make_shared<testing::FakeVirtualDisplays>(listed);
    std::vector<std::uint32_t> clearedMarks;
    PreviewWindows previews;
    FakeMover mover;
    std::vector<Usage> usage;
    int routed = 0;
    int stops = 0;
    int leaves = 0;
    int ticks = 0;
    int needsShown = 0;
    int relaunches = 0;
    // Empty by default.
    std::optional<QString> relaunchFails;
    int quits = 0;
    std::unique_ptr<ShareView> view;

private:
    // Passed to every fake capture the coordinator makes.
    bool manual_;
};

}  // namespace qm::test
