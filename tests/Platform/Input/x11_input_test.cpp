// Input on the test X server: clicks land at the mapped point of the right display, scrolling
// and desktop switching arrive, and the local-input watch ignores exactly our own XTest device;
// and the same through the coordinator with the real `Control`; the pointer pump follows the real
// pointer onto and off an extended desktop.

#include "App/Broadcast/Broadcast.h"
#include "App/Control/Control.h"
#include "App/Broadcast/CursorPump.h"
#include "App/Packet/Packet.h"
#include "Platform/Input/RootPoint.h"
#include "Platform/Input/WheelClicks.h"
#include "Platform/Input/X11InputPoster.h"
#include "Platform/Input/X11LocalInputWatch.h"
#include "Platform/Input/X11PointerQuery.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"
#include "Platform/Screen/DisplayMover/X11DisplayMover.h"
#include "fixtures/FakeBroadcastCapture.h"
#include "fixtures/LogLines.h"
#include "fixtures/TestXServer.h"
#include "support/AwaitTask.h"

#include <QElapsedTimer>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <cstring>
#include <vector>

using namespace qm;
using namespace qm::input;

namespace {

constexpr int kPatienceMs = 20000;  // generous: sanitizers on a loaded machine

// A plain client of the test server, for what other programs would do.
struct Client {
    explicit Client(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Client() { xcb_disconnect(c); }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply->atom;
        std::free(reply);
        return a;
    }
    QPoint pointer()
    {
        auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const QPoint p(reply->root_x, reply->root_y);
        std::free(reply);
        return p;
    }
    // Waits for the next event that `wanted` accepts; its copy, or nothing after the patience.
    template <typename Wanted>
    std::vector<std::uint8_t> next(Wanted wanted)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kPatienceMs) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                QTest::qWait(5);
                continue;
            }
            std::vector<std::uint8_t> copy(reinterpret_cast<std::uint8_t*>(e), reinterpret_cast<std::uint8_t*>(e) + 32);
            const bool match = wanted(e);
            std::free(e);
            if (match)
                return copy;
        }
        return {};
    }

    xcb_connection_t* c;
    xcb_window_t root;
};

class X11InputTest : public test::XServerTest {
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
        source = std::make_unique<X11FrameSource>(xserver().display());
        ASSERT_TRUE(QTest::qWaitFor([&] { return source->geometry()->displays.size() == 2; }, kPatienceMs));
        auto opened = X11InputPoster::open(xserver().display(), [this] { return source->geometry(); });
        ASSERT_TRUE(opened.ok()) << opened.error().text.toStdString();
        poster = std::move(opened).value();
    }

    QRect bounds(int index) { return source->geometry()->displays.at(index).bounds; }

    std::unique_ptr<X11FrameSource> source;
    std::unique_ptr<X11InputPoster> poster;
};

TEST(RootPoint, RoundsDownAndStaysInsideItsDisplay)
{
    const QRect second(1920, 0, 1280, 800);
    EXPECT_EQ(rootPoint({1920 + 100.9, 50.2}, second, {0, 0}), QPoint(2020, 50));
    EXPECT_EQ(rootPoint({1920 + 1280.0, 800.0}, second, {0, 0}), QPoint(3199, 799));  // x = 1.0, y = 1.0
    EXPECT_EQ(rootPoint({1919.5, -3}, second, {0, 0}), QPoint(1920, 0));
    // A display left of the primary: negative global x, rounded down, then moved to root pixels.
    EXPECT_EQ(rootPoint({-640.5, 10}, QRect(-1280, 0, 1280, 800), {1280, 0}), QPoint(639, 10));
    EXPECT_EQ(rootPoint({10, 10}, QRect(-1280, 0, 1280, 800), {1280, 0}), QPoint(1279, 10));
}

TEST(WheelClicks, OneClickPerFortyPixelsKeepingTheRemainder)
{
    WheelClicks wheel;
    EXPECT_EQ(wheel.add(0, 30), (WheelClicks::Clicks{0, 0}));
    EXPECT_EQ(wheel.add(0, 10), (WheelClicks::Clicks{1, 0}));
    EXPECT_EQ(wheel.add(-100, 85), (WheelClicks::Clicks{2, -2}));
    EXPECT_EQ(wheel.add(-20, -5), (WheelClicks::Clicks{0, -1}));  // -20 - 20 = -40; 5 - 5 = 0
    EXPECT_EQ(wheel.add(0, -39), (WheelClicks::Clicks{0, 0}));
}

TEST(WheelClicks, OneScrollPostsAtMostTenClicksAndOnlyTheRemainderUnderAClickCarriesOver)
{
    WheelClicks wheel;
    EXPECT_EQ(wheel.add(-32768, 32767), (WheelClicks::Clicks{10, -10}));  // 819 clicks each way
    // What carries over is 32767 % 40 = 7 and -32768 % 40 = -8 pixels, nothing of the clicks
    // over the cap.
    EXPECT_EQ(wheel.add(8, 32), (WheelClicks::Clicks{0, 0})) << "7 + 32 = 39; -8 + 8 = 0";
    EXPECT_EQ(wheel.add(-40, 1), (WheelClicks::Clicks{1, -1}));
    EXPECT_EQ(wheel.add(0, 400), (WheelClicks::Clicks{10, 0})) << "exactly the cap";
    EXPECT_EQ(wheel.add(0, 0), (WheelClicks::Clicks{0, 0}));
}

TEST_F(X11InputTest, ClickLandsAtTheMappedPointOfItsDisplay)
{
    Client client(xserver().display());
    const QRect second = bounds(1);
    ASSERT_EQ(second, QRect(1920, 0, 1280, 800));
    const std::uint32_t window = xserver().showColor(QRect(1920, 0, 1280, 800), 0x336699);
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_change_window_attributes(client.c, window, XCB_CW_EVENT_MASK, &mask);
    client.sync();

    poster->button(QPointF(1920 + 640.7, 400.2), second, Button::left, true);
    poster->button(QPointF(1920 + 640.7, 400.2), second, Button::left, false);
    auto press = client.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_BUTTON_PRESS; });
    ASSERT_FALSE(press.empty());
    const auto* p = reinterpret_cast<const xcb_button_press_event_t*>(press.data());
    EXPECT_EQ(p->detail, 1);
    EXPECT_EQ(QPoint(p->root_x, p->root_y), QPoint(2560, 400));
    EXPECT_EQ(QPoint(p->event_x, p->event_y), QPoint(640, 400));
    EXPECT_FALSE(client.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_BUTTON_RELEASE; })
                     .empty());

    // The far edge (x = 1.0) stays on this display instead of landing on its neighbour.
    poster->move(QPointF(1920 + 1280.0, 800.0), second);
    poster->sync();
    EXPECT_EQ(client.pointer(), QPoint(3199, 799));
    auto query = X11PointerQuery::open(xserver().display());
    ASSERT_TRUE(query.ok());
    EXPECT_EQ(query.value()->location(*source->geometry()), QPointF(3199, 799));
    poster->move(QPointF(12.5, 7.9), bounds(0));
    poster->sync();
    EXPECT_EQ(query.value()->location(*source->geometry()), QPointF(12, 7));
}

TEST_F(X11InputTest, ScrollArrivesAsWheelClicks)
{
    Client client(xserver().display());
    const std::uint32_t window = xserver().showColor(QRect(0, 0, 400, 300), 0x00ff00);
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_change_window_attributes(client.c, window, XCB_CW_EVENT_MASK, &mask);
    client.sync();
    poster->move(QPointF(100, 100), bounds(0));

    poster->scroll(0, 30);   // not yet a click
    poster->scroll(-80, 10);  // the vertical remainder completes one click; two to the right
    std::vector<int> buttons;
    for (int i = 0; i < 3; ++i) {
        auto e = client.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_BUTTON_PRESS; });
        ASSERT_FALSE(e.empty());
        buttons.push_back(reinterpret_cast<const xcb_button_press_event_t*>(e.data())->detail);
    }
    EXPECT_EQ(buttons, (std::vector<int>{4, 7, 7}));
}

TEST_F(X11InputTest, DesktopSwitchAsksTheWindowManagerAndStopsAtTheEnds)
{
    Client wm(xserver().display());
    EXPECT_EQ(poster->switchDesktop(+1), DesktopSwitch::unsupported);

    const xcb_atom_t supported = wm.atom("_NET_SUPPORTED"), current = wm.atom("_NET_CURRENT_DESKTOP"),
                     count = wm.atom("_NET_NUMBER_OF_DESKTOPS");
    const std::uint32_t features[] = {current, count};
    const std::uint32_t three = 3, first = 0;
    xcb_change_property(wm.c, XCB_PROP_MODE_REPLACE, wm.root, supported, XCB_ATOM_ATOM, 32, 2, features);
    xcb_change_property(wm.c, XCB_PROP_MODE_REPLACE, wm.root, count, XCB_ATOM_CARDINAL, 32, 1, &three);
    xcb_change_property(wm.c, XCB_PROP_MODE_REPLACE, wm.root, current, XCB_ATOM_CARDINAL, 32, 1, &first);
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(wm.c, wm.root, XCB_CW_EVENT_MASK, &redirect);
    wm.sync();

    EXPECT_EQ(poster->switchDesktop(-1), DesktopSwitch::atEnd);
    EXPECT_EQ(poster->switchDesktop(+1), DesktopSwitch::switched);
    auto message = wm.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE; });
    ASSERT_FALSE(message.empty());
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(message.data());
    EXPECT_EQ(m->type, current);
    EXPECT_EQ(m->data.data32[0], 1u);

    const std::uint32_t last = 2;
    xcb_change_property(wm.c, XCB_PROP_MODE_REPLACE, wm.root, current, XCB_ATOM_CARDINAL, 32, 1, &last);
    wm.sync();
    EXPECT_EQ(poster->switchDesktop(+1), DesktopSwitch::atEnd);
    EXPECT_EQ(poster->switchDesktop(-1), DesktopSwitch::switched);

    // Give up the redirect before the connection goes: the server drops it with the client only
    // when it gets round to the close, and a later window manager would be refused meanwhile.
    const std::uint32_t none = 0;
    xcb_change_window_attributes(wm.c, wm.root, XCB_CW_EVENT_MASK, &none);
    for (xcb_atom_t a : {supported, current, count})
        xcb_delete_property(wm.c, wm.root, a);
    wm.sync();
}

// Adds a master pointer named `name` and returns its id and its XTEST slave's.
std::pair<std::uint16_t, std::uint16_t> addMaster(Client& client, const char* name)
{
    std::vector<std::uint8_t> change(8 + ((std::strlen(name) + 3) / 4) * 4, 0);
    auto* add = reinterpret_cast<xcb_input_add_master_t*>(change.data());
    add->type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER;
    add->len = std::uint16_t(change.size() / 4);
    add->name_len = std::uint16_t(std::strlen(name));
    add->send_core = 1;
    add->enable = 1;
    std::memcpy(change.data() + 8, name, std::strlen(name));
    xcb_input_xi_change_hierarchy(client.c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data()));
    client.sync();
    std::uint16_t master = 0, slave = 0;
    auto* devices =
        xcb_input_xi_query_device_reply(client.c, xcb_input_xi_query_device(client.c, XCB_INPUT_DEVICE_ALL), nullptr);
    const QByteArray masterName = QByteArray(name) + " pointer", slaveName = QByteArray(name) + " XTEST pointer";
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
        const QByteArray n(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
        if (n == masterName)
            master = it.data->deviceid;
        if (n == slaveName)
            slave = it.data->deviceid;
    }
    std::free(devices);
    return {master, slave};
}

void removeMaster(Client& client, std::uint16_t master)
{
    xcb_input_remove_master_t change{};
    change.type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_REMOVE_MASTER;
    change.len = sizeof change / 4;
    change.deviceid = master;
    change.return_mode = XCB_INPUT_CHANGE_MODE_FLOAT;
    xcb_input_xi_change_hierarchy(client.c, 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(&change));
    client.sync();
}

TEST_F(X11InputTest, WatchIgnoresOurOwnXTestDeviceOnly)
{
    int arrived = 0;
    auto started = X11LocalInputWatch::start(xserver().display(), poster->masterPointer(), [&] { ++arrived; });
    ASSERT_TRUE(started.ok()) << started.error().text.toStdString();
    auto& watch = *started.value();
    ASSERT_TRUE(watch.ignoredDevice().has_value());

    // Our own moves, clicks and scrolls arrive as raw events and are ignored. They are posted
    // right after the start, on another connection: the watch is selected before it returns.
    for (int i = 0; i < 3; ++i)
        poster->move(QPointF(200 + i * 10, 200), bounds(0));
    poster->button(QPointF(230, 200), bounds(0), Button::left, true);
    poster->button(QPointF(230, 200), bounds(0), Button::left, false);
    poster->scroll(0, 40);
    poster->sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.eventsRead() >= 4; }, kPatienceMs));
    EXPECT_EQ(arrived, 0);

    // Another master pointer's XTest input is someone else's hand: it counts. First check that
    // the server gives raw events for it at all (the watch sees it through its own device).
    Client other(xserver().display());
    const auto [master, slave] = addMaster(other, "second");
    ASSERT_NE(master, 0);
    ASSERT_NE(slave, 0);
    ASSERT_NE(slave, *watch.ignoredDevice());
    xcb_input_xi_set_client_pointer(other.c, XCB_WINDOW_NONE, master);
    const std::uint64_t before = watch.eventsRead();
    xcb_test_fake_input(other.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, other.root, 500, 500, 0);
    other.sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.eventsRead() > before; }, kPatienceMs))
        << "no raw event for the second master's XTEST device";
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrived >= 1; }, kPatienceMs));
    removeMaster(other, master);
}

TEST_F(X11InputTest, WithoutAnXTestDeviceOfOurPointerTheWatchDoesNotStart)
{
    // A pointer with no XTEST device: our own input could not be told from the presenter's.
    auto started = X11LocalInputWatch::start(xserver().display(), 0xFFF0, [] {});
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(started.error().text.contains("XTEST")) << started.error().text.toStdString();
}

TEST_F(X11InputTest, RemoteControlThroughTheCoordinatorYieldsToThePresentersHand)
{
    const std::vector<CaptureDisplay> displays = source->geometry()->displays;
    const std::uint32_t second = displays.at(1).id;
    Diagnostics diagnostics{Collect{.log = true}};
    std::shared_ptr<Control> control = Control::forX11(xserver().display(), &diagnostics);
    ASSERT_TRUE(control->trusted());
    Broadcast::Dependencies deps;
    deps.send = [](const QByteArray&, const QList<PeerId>&, net::SendMode, net::SendHold) {};
    deps.makeCapture = [] { return std::make_shared<test::FakeBroadcastCapture>(); };
    deps.input = control;
    deps.diagnostics = &diagnostics;
    auto broadcast = Broadcast::create(std::move(deps));
    const PeerId ann = PeerId::make("Ann");
    auto seated = broadcast->sync({ann}, second, displays);
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast->assignments().value(ann) == second; }, kPatienceMs));
    ASSERT_TRUE(broadcast->setControl(ann, true));

    // A click in the middle of Ann's display lands in the middle of the second monitor.
    Client client(xserver().display());
    const std::uint32_t window = xserver().showColor(QRect(1920, 0, 1280, 800), 0x996633);
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_change_window_attributes(client.c, window, XCB_CW_EVENT_MASK, &mask);
    client.sync();
    broadcast->receive(Packet::encodeInput(1, 0.5, 0.5), ann);
    broadcast->receive(Packet::encodeInput(0, 0.5, 0.5), ann);
    auto press = client.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_BUTTON_PRESS; });
    ASSERT_FALSE(press.empty());
    const auto* p = reinterpret_cast<const xcb_button_press_event_t*>(press.data());
    EXPECT_EQ(QPoint(p->root_x, p->root_y), QPoint(2560, 400));
    EXPECT_FALSE(client.next([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_BUTTON_RELEASE; })
                     .empty());

    // Our own input never opens the presenter's window...
    QTest::qWait(300);
    EXPECT_FALSE(broadcast->localInputHolds());

    // ...a hand on another master pointer does, and input waits for it.
    Client other(xserver().display());
    const auto [master, slave] = addMaster(other, "presenter");
    ASSERT_NE(master, 0);
    xcb_input_xi_set_client_pointer(other.c, XCB_WINDOW_NONE, master);
    xcb_test_fake_input(other.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, other.root, 300, 300, 0);
    other.sync();
    // Waits on the log line, which stays, rather than on the hold, which lapses after 2 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::logLines(diagnostics).filter("took the pointer back").isEmpty(); },
                                kPatienceMs));
    EXPECT_EQ(test::logLines(diagnostics).filter("took the pointer back").size(), 1);
    removeMaster(other, master);

    auto stopped = broadcast->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcast->assignments().isEmpty(); }, kPatienceMs));
}

TEST_F(X11InputTest, PumpSendsThePointerToTheViewersOfTheDisplayUnderIt)
{
    const std::uint32_t second = source->geometry()->displays.at(1).id;
    const PeerId ann = PeerId::make("Ann");
    Diagnostics diagnostics{Collect{}};
    ManualClock clock;
    std::vector<Packet::Message> sent;
    PacketSend send = [&](const QByteArray& blob, const QList<PeerId>& to, net::SendMode, net::SendHold) {
        if (to == QList<PeerId>{ann})
            sent.push_back(*Packet::decodeMessage(blob));
    };
    auto router = std::make_shared<BroadcastRouter>(send, diagnostics, clock);
    router->setRouting({{second, {ann}}});
    std::shared_ptr<CursorPump> pump = CursorPump::x11Factory(xserver().display())(router, send, clock);

    poster->move(QPointF(1920 + 320, 200), bounds(1));
    poster->sync();
    // The pump's own display list is read in the background: tick until it knows the display.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pump->tick();
        return !sent.empty();
    }, kPatienceMs));
    const auto* cursor = sent.front().as<Packet::Message::Cursor>();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->x, 0.25);
    EXPECT_EQ(cursor->y, 0.25);

    poster->move(QPointF(100, 100), bounds(0));  // onto a display nobody watches
    poster->sync();
    sent.clear();
    pump->tick();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent.front().is<Packet::Message::CursorHidden>());
}

}  // namespace

// An extended desktop on the map, moved left of the primary (so the primary no longer starts at
// root x 0); Ann controls it, Bob watches the primary. The real pointer is moved with XTest, as
// Ann's input and then the presenter's hand would: what each viewer is told follows the pointer.
TEST_F(X11InputTest, PumpFollowsThePointerOntoAndOffAnExtendedDesktop)
{
    X11VirtualDisplays system(xserver().display(), *source);
    system.drain();
    Result<std::uint32_t> made = system.create(QStringLiteral("Quillimarch"), QSize(1280, 720));
    ASSERT_TRUE(made.ok()) << made.error().text.toStdString();
    const std::uint32_t desktop = made.value();
    const std::uint32_t primary = source->geometry()->displays.at(0).id;
    X11DisplayMover mover(xserver().display(), *source);
    ASSERT_TRUE(test::awaitTask(mover.move(desktop, QPointF(-1280, 0))).ok());
    ASSERT_EQ(source->geometry()->rootOrigin, QPoint(1280, 0));

    const PeerId ann = PeerId::make("Ann"), bob = PeerId::make("Bob");
    struct Seen {
        std::optional<QPointF> cursor;  // the last position sent, until a hide
        int hides = 0;
    };
    std::map<QString, Seen> seen;
    Diagnostics diagnostics{Collect{}};
    ManualClock clock;
    PacketSend send = [&](const QByteArray& blob, const QList<PeerId>& to, net::SendMode, net::SendHold) {
        const std::optional<Packet::Message> message = Packet::decodeMessage(blob);
        for (const PeerId& peer : to) {
            Seen& s = seen[peer.displayName()];
            if (const auto* c = message->as<Packet::Message::Cursor>()) {
                s.cursor = QPointF(c->x, c->y);
            } else if (message->is<Packet::Message::CursorHidden>()) {
                s.cursor.reset();
                ++s.hides;
            }
        }
    };
    auto router = std::make_shared<BroadcastRouter>(send, diagnostics, clock);
    router->setRouting({{primary, {bob}}, {desktop, {ann}}});
    router->setControlling({ann});
    std::shared_ptr<CursorPump> pump = CursorPump::x11Factory(xserver().display())(router, send, clock);
    Client client(xserver().display());
    const auto moveTo = [&](QPoint root) {
        xcb_test_fake_input(client.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, client.root, std::int16_t(root.x()),
                            std::int16_t(root.y()), 0);
        client.sync();
        ASSERT_EQ(client.pointer(), root);
    };

    // The pump's own display list is read in the background: tick until it tells Bob.
    moveTo({1280 + 480, 270});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pump->tick();
        return seen[QStringLiteral("Bob")].cursor == QPointF(0.25, 0.25);
    }, kPatienceMs));

    moveTo({320, 180});  // Ann's input: Ann draws it herself, Bob is told it left
    pump->tick();
    EXPECT_EQ(seen[QStringLiteral("Bob")].hides, 1);
    EXPECT_EQ(seen[QStringLiteral("Ann")].hides, 0);
    EXPECT_FALSE(seen[QStringLiteral("Ann")].cursor);

    moveTo({1280 + 960, 540});  // back on the primary: Ann's arrow must not stay on the desktop
    pump->tick();
    pump->tick();
    EXPECT_EQ(seen[QStringLiteral("Ann")].hides, 1);
    EXPECT_EQ(seen[QStringLiteral("Bob")].cursor, QPointF(0.5, 0.5));

    router->setControlling({});  // control ends with the pointer away: nothing to draw
    pump->tick();
    EXPECT_FALSE(seen[QStringLiteral("Ann")].cursor);
    moveTo({640, 360});
    pump->tick();
    EXPECT_EQ(seen[QStringLiteral("Ann")].cursor, QPointF(0.5, 0.5));
}
