// The whole stream in one process: a host sharing the test X server's screen through a real
// Broadcast, ScreenCapture and Session, and viewers on loopback with real receivers and the
// FFmpeg display layer. The viewer's picture matches the screen, the time stamps painted on the
// screen are read back from it, and a viewer that leaves and comes back gets a keyframe and a
// picture again. Where root can make network namespaces, the same host and viewer also run as
// two processes on two test hosts that find each other over DNS-SD.

#include "fixtures/H264TestDecoder.h"
#include "fixtures/HeadlessHost.h"
#include "fixtures/NetnsChild.h"
#include "fixtures/HeadlessViewer.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TestXServer.h"
#include "fixtures/TimeStampPattern.h"

#include "Platform/Net/AvahiDiscovery.h"
#include "Platform/Net/DeviceIdentity.h"
#include "Platform/Net/LocalDiscovery.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qm;

namespace {

// Small enough to keep the sanitizer build quick, big enough for real text.
const QSize kScreen(960, 540);

bool waitFor(const std::function<bool()>& done, int ms = 60'000) { return QTest::qWaitFor(done, ms); }

class EndToEndTest : public test::XServerTest {
protected:
    Diagnostics diagnostics{Collect{}};
    std::shared_ptr<net::LocalDiscovery> discovery = net::LocalDiscovery::make();
    std::unique_ptr<test::HeadlessHost> host;

    void SetUp() override
    {
        XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(xserver().enableOutput(0, kScreen, {0, 0}).ok());
        host = std::make_unique<test::HeadlessHost>(
            test::HeadlessHost::Options{xserver().display(), discovery, QHostAddress(QHostAddress::LocalHost),
                                        QStringLiteral("Host"), {}, &diagnostics});
        host->start();
    }

    void TearDown() override
    {
        viewers.clear();
        if (host) {
            auto stopping = host->stop();
            EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
            host.reset();
        }
    }

    test::HeadlessViewer& addViewer(const QString& name, std::shared_ptr<const net::DeviceIdentity> key = {})
    {
        test::HeadlessViewer::Options options;
        options.discovery = discovery;
        options.name = name;
        options.identity = std::move(key);
        options.diagnostics = &diagnostics;
        viewers.push_back(std::make_unique<test::HeadlessViewer>(options));
        viewers.back()->start();
        return *viewers.back();
    }

    // Waits until what `viewer` shows matches the screen (the first pictures of a stream may
    // still be coarse); returns the last PSNR measured.
    double matchScreen(test::HeadlessViewer& viewer)
    {
        double quality = 0;
        waitFor([&] {
            const QImage shown = viewer.picture();
            if (shown.size() != kScreen)
                return false;
            quality = qm::testing::psnr(shown, xserver().readRoot(QRect(QPoint(0, 0), kScreen)));
            return quality >= 30.0;
        });
        return quality;
    }

    std::vector<std::unique_ptr<test::HeadlessViewer>> viewers;
};

// Paints the time-stamp pattern on the screen anew every 33 ms while it lives.
class StampPainter {
public:
    explicit StampPainter(test::TestXServer& server) : server_(server)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { paint(); });
        timer_.start(33);
    }
    ~StampPainter()
    {
        if (window_)
            server_.closeWindow(window_);
    }

private:
    void paint()
    {
        QPainter p(&image_);
        p.translate(-pattern_.origin);
        pattern_.paint(p, qm::testing::monotonicMilliseconds());
        p.end();
        const std::uint32_t previous = window_;
        window_ = server_.showImage(pattern_.origin, image_);
        if (previous)
            server_.closeWindow(previous);
        server_.sync();
    }

    test::TestXServer& server_;
    const qm::testing::TimeStampPattern pattern_;
    QImage image_{pattern_.area().size(), QImage::Format_RGB32};
    std::uint32_t window_ = 0;
    QTimer timer_;
};

const QImage& desktop()
{
    static const QImage picture =
        qm::testing::SyntheticScreen(kScreen, qm::testing::SyntheticScreen::Motion::still).frame(0);
    return picture;
}

}  // namespace

TEST_F(EndToEndTest, TheViewerShowsTheScreenAndReadsItsTimeStamps)
{
    xserver().showImage({0, 0}, desktop());
    xserver().sync();
    test::HeadlessViewer& viewer = addViewer("Viewer");
    ASSERT_TRUE(waitFor([&] { return viewer.watching() && viewer.stats().pictures > 0; }));
    EXPECT_GE(matchScreen(viewer), 30.0);
    EXPECT_EQ(viewer.stats().firstWasKeyframe, true);
    EXPECT_EQ(host->broadcast().assignments().value(viewer.session()->me()), host->displays().front().id);

    // The screen changes: the pattern is painted anew with the time, as a busy screen would be.
    {
        StampPainter stamps(xserver());
        ASSERT_TRUE(waitFor([&] { return viewer.stats().latencyMs.size() >= 10; }));
    }
    const std::vector<double> latencies = viewer.stats().latencyMs;
    for (double ms : latencies)
        EXPECT_GT(ms, 0.0);  // a stamp can only be seen after it was painted
    std::printf("capture-to-present latency: p50 %.1f ms, p95 %.1f ms over %zu pictures\n",
                test::percentile(latencies, 50), test::percentile(latencies, 95), latencies.size());
    EXPECT_GT(host->sent().frames, 10);
}

TEST_F(EndToEndTest, AViewerThatLeavesAndComesBackGetsAKeyframeAndAPictureAgain)
{
    xserver().showImage({0, 0}, desktop());
    xserver().sync();
    test::HeadlessViewer& staying = addViewer("Staying");
    const auto key = std::make_shared<const net::DeviceIdentity>(net::DeviceIdentity::create().value());
    test::HeadlessViewer& returning = addViewer("Returning", key);
    ASSERT_TRUE(waitFor([&] { return staying.stats().pictures > 0 && returning.stats().pictures > 0; }));
    EXPECT_GE(matchScreen(returning), 30.0);

    returning.leave();
    ASSERT_TRUE(waitFor([&] { return host->broadcast().assignments().size() == 1; }));
    EXPECT_EQ(host->broadcast().captures().size(), 1u);  // the other viewer still watches

    // The screen stays still: only the keyframe the host sends for the newcomer brings a picture.
    returning.start();
    ASSERT_TRUE(waitFor([&] { return returning.watching() && returning.stats().pictures > 0; }));
    EXPECT_EQ(returning.stats().firstWasKeyframe, true);
    EXPECT_GE(matchScreen(returning), 30.0);
    EXPECT_EQ(host->broadcast().assignments().size(), 2);
    EXPECT_TRUE(host->session().invites().isEmpty());  // admitted again without asking
}

TEST_F(EndToEndTest, TheHostsPointerReachesTheViewer)
{
    xserver().showImage({0, 0}, desktop());
    test::HeadlessViewer& viewer = addViewer("Viewer");
    ASSERT_TRUE(waitFor([&] { return viewer.stats().pictures > 0; }));
    for (const QPoint at : {QPoint(240, 135), QPoint(720, 405)}) {
        xserver().movePointer(at);
        const QPointF expected(double(at.x()) / kScreen.width(), double(at.y()) / kScreen.height());
        EXPECT_TRUE(waitFor([&] {
            const auto shown = viewer.pointer();
            return shown && std::abs(shown->x() - expected.x()) < 0.01 && std::abs(shown->y() - expected.y()) < 0.01;
        })) << "the viewer draws the pointer at "
            << (viewer.pointer() ? QString("%1, %2").arg(viewer.pointer()->x()).arg(viewer.pointer()->y()).toStdString()
                                 : std::string("nothing"));
    }
}

TEST_F(EndToEndTest, AViewerGrantedControlMovesAndClicksTheHostsPointer)
{
    // Clicks on the screen are read back by a client of our own.
    const std::uint32_t window = xserver().showColor(QRect(QPoint(0, 0), kScreen), 0x336699);
    xcb_connection_t* client = xcb_connect(xserver().display().toLocal8Bit().constData(), nullptr);
    auto closeClient = qScopeGuard([client] { xcb_disconnect(client); });
    const std::uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_change_window_attributes(client, window, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));

    test::HeadlessViewer& viewer = addViewer("Controller");
    ASSERT_TRUE(waitFor([&] { return viewer.stats().pictures > 0; }));
    ASSERT_TRUE(host->broadcast().setControl(viewer.session()->me(), true));
    ASSERT_TRUE(waitFor([&] { return viewer.state().mayControl(); }));
    EXPECT_EQ(viewer.state().tool(), ViewerTool::control());

    viewer.sendInput(0, {0.25, 0.5});
    EXPECT_TRUE(waitFor([&] { return xserver().pointer() == QPoint(240, 270); }))
        << xserver().pointer().x() << ", " << xserver().pointer().y();

    viewer.sendInput(1, {0.5, 0.5});
    viewer.sendInput(0, {0.5, 0.5});
    std::optional<QPoint> clickedAt;
    waitFor([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(client)) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                if (press->detail == 1)
                    clickedAt = QPoint(press->root_x, press->root_y);
            }
            std::free(event);
        }
        return clickedAt.has_value();
    });
    ASSERT_TRUE(clickedAt) << "no click arrived";
    EXPECT_EQ(*clickedAt, QPoint(480, 270));
}

// Two processes, one per test host: the host child in 'a' shares the test X server, the viewer
// child in 'b' finds it over DNS-SD, shows its picture and reads the time stamps back.
TEST(EndToEndTwoHosts, AViewerOnAnotherHostFindsTheHostAndShowsItsScreen)
{
    QString whyNot;
    test::TestXServer* server = test::TestXServer::shared(&whyNot);
    if (!server)
        GTEST_SKIP() << "skipped: no test X server: " << whyNot.toStdString();
    auto pair = test::NetnsPair::start(&whyNot);
    if (!pair)
        GTEST_SKIP() << "skipped: two-host fixture unavailable: " << whyNot.toStdString();
    ASSERT_TRUE(server->reset().ok());
    ASSERT_TRUE(server->enableOutput(0, kScreen, {0, 0}).ok());
    server->showImage({0, 0}, desktop());
    StampPainter stamps(*server);

    test::NetnsChild host(*pair, 'a', "EndToEndChild.Host",
                          {{"QM_E2E_CHILD", "Host"}, {"QM_E2E_X_DISPLAY", server->display()}});
    ASSERT_FALSE(host.waitFor({"host: sharing"}).isEmpty()) << host.transcript().toStdString();
    test::NetnsChild viewer(*pair, 'b', "EndToEndChild.Viewer", {{"QM_E2E_CHILD", "Viewer"}});
    // Short reads, so that the stamps keep being painted while the viewer works.
    QString outcome;
    waitFor([&] { return !(outcome = viewer.waitFor({"two hosts:"}, 0)).isEmpty(); }, 150'000);
    std::printf("%s\n", qPrintable(outcome));
    EXPECT_TRUE(outcome.startsWith("two hosts: ok")) << viewer.transcript().toStdString() << "\n"
                                                     << host.transcript().toStdString();
}

// The two children; they run only when the test above starts them.
TEST(EndToEndChild, Host)
{
    if (qgetenv("QM_E2E_CHILD") != "Host")
        GTEST_SKIP() << "runs as a child of EndToEndTwoHosts";
    test::HeadlessHost host(test::HeadlessHost::Options{qEnvironmentVariable("QM_E2E_X_DISPLAY"),
                                                        std::make_shared<net::AvahiDiscovery>(),
                                                        QHostAddress(QHostAddress::Any), QStringLiteral("Netns host"), {},
                                                        nullptr});
    host.start();
    test::say("host: sharing");
    test::runUntilTerminated();  // until the parent ends it
    auto stopping = host.stop();
    EXPECT_TRUE(waitFor([&] { return stopping.isReady(); }, 30'000));
}

TEST(EndToEndChild, Viewer)
{
    if (qgetenv("QM_E2E_CHILD") != "Viewer")
        GTEST_SKIP() << "runs as a child of EndToEndTwoHosts";
    test::HeadlessViewer::Options options;
    options.discovery = std::make_shared<net::AvahiDiscovery>();
    options.hostName = QStringLiteral("Netns host");
    options.listenAddress = QHostAddress(QHostAddress::Any);
    test::HeadlessViewer viewer(options);
    viewer.start();
    const bool admitted = waitFor([&] { return viewer.watching(); }, 60'000);
    const bool stamped = admitted && waitFor([&] { return viewer.stats().latencyMs.size() >= 10; }, 60'000);
    const auto stats = viewer.stats();
    const bool ok = stamped && stats.firstWasKeyframe == true && viewer.picture().size() == kScreen;
    test::say(QStringLiteral("two hosts: %1: admitted %2, %3 pictures, %4 time stamps read, first frame a keyframe %5, "
                             "latency p50 %6 ms, p95 %7 ms")
                  .arg(ok ? "ok" : "failed")
                  .arg(admitted ? "yes" : "no")
                  .arg(stats.pictures)
                  .arg(stats.latencyMs.size())
                  .arg(stats.firstWasKeyframe == true ? "yes" : "no")
                  .arg(test::percentile(stats.latencyMs, 50), 0, 'f', 1)
                  .arg(test::percentile(stats.latencyMs, 95), 0, 'f', 1));
    EXPECT_TRUE(ok);
    viewer.leave();
}
