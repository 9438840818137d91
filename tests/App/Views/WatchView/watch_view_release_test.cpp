// A viewer that controls a real host: the host shares the test X server's screen and posts the
// viewer's input there through XTest. A button pressed on the picture and released off it must
// not stay held on the host: the release goes out at the nearest edge of the picture.

#include "App/VideoReceiver/VideoReceiver.h"
#include "App/VideoView.h"
#include "App/DesignSystem/Components/Rows.h"
#include "App/Views/WatchView/HostList.h"
#include "App/Views/WatchView/WatchView.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/TestXServer.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qm;

namespace {

// The host's X output size, and so the size of the picture the viewer receives.
const QSize kScreen(960, 540);

// A longer default than the fixture's, because a real host has to start up and stream from the X
// server.
bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

// The host here is a HeadlessHost on the test X server, not a plain session, so this test builds
// its own viewer and screen.
class WatchViewReleaseTest : public test::XServerTest {
protected:
    Diagnostics diagnostics{Collect{}};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::unique_ptr<test::HeadlessHost> host;
    std::unique_ptr<Session> viewer;
    std::unique_ptr<WatchView> screen;

    // The screen goes first, then the viewer, then the host, whose stop returns a result to wait
    // on.
    void TearDown() override
    {
        screen.reset();
        if (viewer)
            viewer->stop();
        if (host) {
            auto stopping = host->stop();
            EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
        }
    }

    // Sends the event straight to the video view without going through the window, with the global
    // position mapped from the view's own coordinates. Moves carry no button, presses and releases
    // carry the left one, and `held` is the set of buttons down after the event, so a release
    // passes NoButton.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held)
    {
        VideoView* video = screen->videoView();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(video->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(video, &event);
    }
};

}  // namespace

TEST_F(WatchViewReleaseTest, AButtonReleasedOffThePictureIsReleasedOnTheHost)
{
    ASSERT_TRUE(xserver().enableOutput(0, kScreen, {0, 0}).ok());
    // Presses and releases on the screen are read back by a client of our own.
    const std::uint32_t window = xserver().showColor(QRect(QPoint(0, 0), kScreen), 0x336699);
    // A separate X client on the same display, used to read the button events that reach the
    // window.
    xcb_connection_t* client = xcb_connect(xserver().display().toLocal8Bit().constData(), nullptr);
    auto closeClient = qScopeGuard([client] { xcb_disconnect(client); });
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_change_window_attributes(client, window, XCB_CW_EVENT_MASK, &mask);
    // A round trip: once the reply is back, the server has processed the event mask change, so no
    // press can arrive before it takes effect.
    std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    host = std::make_unique<test::HeadlessHost>(test::HeadlessHost::Options{
        xserver().display(), discovery, QHostAddress(QHostAddress::LocalHost), QStringLiteral("Studio"), {},
        &diagnostics});
    host->start();

    Session::Setup setup;
    setup.discovery = discovery;
    setup.identity = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
    setup.diagnostics = &diagnostics;
    setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
    viewer = std::make_unique<Session>(std::move(setup), QStringLiteral("Controller"));
    viewer->startBrowsing();
    screen = std::make_unique<WatchView>(*viewer, [] {}, NameBinding{});
    screen->resize(960, 700);  // the picture: 960 by 540 from y 80 to 620
    screen->show();

    // Exactly one row, because the headless host is the only host on this discovery.
    ASSERT_TRUE(waitFor([&] { return screen->hostList()->rows().size() == 1; }));
    static_cast<QAbstractButton*>(screen->hostList()->rows()[0]->content())->click();
    ASSERT_TRUE(waitFor([&] { return viewer->watching().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return screen->receiver().videoSize() == kScreen; }));
    // Control is granted from the host's side; the wait below sees the viewer switch to the
    // Control tool.
    ASSERT_TRUE(host->broadcast().setControl(viewer->me(), true));
    ASSERT_TRUE(waitFor([&] { return screen->state().tool() == ViewerTool::control(); }));

    // The press is at view y 350, inside the picture; the moves then go to 650 and 690, below the
    // picture's bottom edge at 620.
    mouse(QEvent::MouseButtonPress, {240, 350}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {240, 650}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {240, 690}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {240, 690}, Qt::NoButton);

    std::optional<QPoint> pressedAt, releasedAt;
    // Drains all arrived events on each poll until a left-button release shows up or time runs
    // out. The wait itself is not asserted, because the checks below say which event is missing.
    waitFor([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
            // Masking with 0x7f drops the bit that X sets on events sent by another client; detail
            // 1 is the first button.
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS && button->detail == 1)
                pressedAt = QPoint(button->root_x, button->root_y);
            if ((event->response_type & 0x7f) == XCB_BUTTON_RELEASE && button->detail == 1)
                releasedAt = QPoint(button->root_x, button->root_y);
            std::free(event);
        }
        return releasedAt.has_value();
    });
    ASSERT_TRUE(pressedAt) << "the press did not arrive";
    // 350 − 80 = 270: the picture starts 80 points down the view, and at 960 wide it is shown at
    // one point per pixel.
    EXPECT_EQ(*pressedAt, QPoint(240, 270));
    ASSERT_TRUE(releasedAt) << "the button stays held on the host";
    EXPECT_EQ(*releasedAt, QPoint(240, 539));  // the bottom edge, the last pixel row

    // Queries the pointer on the root window, so a button still down on the host shows in the mask
    // even after a release event was seen.
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(client, xcb_query_pointer(client, xcb_setup_roots_iterator(xcb_get_setup(client)).data->root), nullptr);
    ASSERT_NE(pointer, nullptr);
    const std::uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
    EXPECT_EQ(pointer->mask & buttons, 0) << "a button is still down";
    std::free(pointer);
}
