// Extended desktops on the test X server: made at their size right of the screens and listed
// under their name atom; removal restores the screen, moves windows to the primary and logs once;
// taken names, refusals that leave nothing behind, the pointer reaching a desktop, a window on a
// desktop captured like any screen, desktops kept on the screen when outputs are switched or
// given another mode from outside, a panning area the user set left alone, ordinary xrandr calls
// from outside leaving the user's areas and outputs as the user set them, and a process killed
// with its desktops leaving none, or leaving a record the next start clears exactly.

#include "App/VirtualDisplay/QVVirtualDisplay.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Input/X11InputPoster.h"
#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"
#include "Platform/Screen/X11FrameSource.h"
#include "fixtures/ChildRun.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/GeometryPrinters.h"
#include "support/OneArrangement.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace qm;

namespace {

constexpr int kPatienceMs = 20000;  // generous: sanitizers on a loaded machine
constexpr const char* kChildVariable = "QM_TEST_DESKTOP_CHILD";

QStringList logged;
QtMessageHandler previousHandler = nullptr;
void keepMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    logged << text;
    previousHandler(type, context, text);
}

class X11VirtualDisplaysTest : public test::XServerTest {
protected:
    void SetUp() override
    {
        test::XServerTest::SetUp();
        if (IsSkipped())
            return;
        source = std::make_unique<X11FrameSource>(xserver().display());
        system = std::make_shared<X11VirtualDisplays>(xserver().display(), *source);
        system->drain();  // the start-up sweep
        logged.clear();
        previousHandler = qInstallMessageHandler(keepMessages);
    }
    void TearDown() override
    {
        if (previousHandler)
            qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
        system.reset();
        source.reset();
    }

    std::optional<QRect> bounds(std::uint32_t id) { return source->geometry()->bounds(id); }
    bool listed(std::uint32_t id) { return bounds(id).has_value(); }
    QSize screenSize()
    {
        const QString text = xserver().xrandr({}).valueOr(QString());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("current (\\d+) x (\\d+)")).match(text);
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }
    int monitorCount()
    {
        const QString text = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Monitors: (\\d+)")).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    std::shared_ptr<QVVirtualDisplay> make(const QString& name, QSize pixels)
    {
        return QVVirtualDisplay::displayWithName(system, name, std::uint32_t(pixels.width()),
                                                 std::uint32_t(pixels.height()), true, 0);
    }

    // The monitors as `xrandr --listmonitors` shows them, by name.
    std::map<QString, QRect> listedMonitors()
    {
        std::map<QString, QRect> monitors;
        const QString text = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
        static const QRegularExpression line(QStringLiteral("^\\s*\\d+: [+*]*(.+?) (\\d+)/\\d+x(\\d+)/\\d+\\+(-?\\d+)\\+(-?\\d+)"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            monitors[m.captured(1)] = QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                            m.captured(3).toInt());
        }
        return monitors;
    }

    // The outputs' panning and tracking areas as `xrandr --verbose` shows them, by output.
    struct Area {
        QRect panning, tracking;
        bool operator==(const Area& o) const { return panning == o.panning && tracking == o.tracking; }
    };
    std::map<QString, Area> pointerAreas()
    {
        std::map<QString, Area> areas;
        const QString text = xserver().xrandr({QStringLiteral("--verbose")}).valueOr(QString());
        static const QRegularExpression output(QStringLiteral("^(\\S+) connected"), QRegularExpression::MultilineOption);
        static const QRegularExpression area(QStringLiteral("^\\s+(Panning|Tracking):\\s+(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)"),
                                             QRegularExpression::MultilineOption);
        QString current;
        for (const QString& line : text.split('\n')) {
            if (const QRegularExpressionMatch m = output.match(line); m.hasMatch())
                current = m.captured(1);
            else if (const QRegularExpressionMatch p = area.match(line); p.hasMatch() && !current.isEmpty()) {
                const QRect rect(p.captured(4).toInt(), p.captured(5).toInt(), p.captured(2).toInt(), p.captured(3).toInt());
                (p.captured(1) == QLatin1String("Panning") ? areas[current].panning : areas[current].tracking) = rect;
            }
        }
        return areas;
    }

    std::unique_ptr<X11FrameSource> source;
    std::shared_ptr<X11VirtualDisplays> system;
};

// A stream of one display and the last complete frame it delivered.
class LiveCapture {
public:
    LiveCapture(X11FrameSource& source, std::uint32_t display)
    {
        queue_.async([&, display] {
            stream_ = source.start(StreamSettings{display, 30}, queue_, [this](const ScreenFrame& frame) {
                if (frame.status != FrameStatus::complete)
                    return;
                const QImage picture(frame.pixels, frame.size.width(), frame.size.height(), frame.stride,
                                     QImage::Format_RGB32);
                std::lock_guard guard(lock_);
                last_ = picture.copy();
            });
        });
        queue_.drain();
    }
    ~LiveCapture()
    {
        queue_.async([this] { stream_ = Error{}; });
        queue_.drain();
    }
    bool started() const { return stream_.ok(); }
    // Whether the last complete frame shows `rgb` at `point`.
    bool shows(QPoint point, QRgb rgb) const
    {
        std::lock_guard guard(lock_);
        return last_.rect().contains(point) && (last_.pixel(point) & 0xffffff) == rgb;
    }

private:
    SerialQueue queue_{QStringLiteral("screencapture")};
    Result<std::unique_ptr<FrameStream>> stream_ = Error{};
    mutable std::mutex lock_;  // guards last_, written on the stream's queue
    QImage last_;
};

TEST_F(X11VirtualDisplaysTest, ADesktopIsMadeAtItsPointSizeAndInvalidatingRemovesItOnce)
{
    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {2560, 1440});
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->displayID(), test::internAtom(xserver().display(), "Quillimarch 1"));
    EXPECT_EQ(desktop->pixelSize(), QSize(2560, 1440));
    const std::uint32_t id = desktop->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
    EXPECT_EQ(bounds(id), QRect(1920, 0, 1280, 720));
    EXPECT_EQ(screenSize(), QSize(3200, 1080));

    desktop->invalidate();
    desktop->invalidate();
    EXPECT_EQ(desktop->displayID(), 0u);
    system->drain();
    EXPECT_FALSE(listed(id));
    EXPECT_EQ(screenSize(), QSize(1920, 1080));
    EXPECT_EQ(logged.filter(QStringLiteral("[Quillimarch] virtual display %1 invalidated").arg(id)).size(), 1);
}

TEST_F(X11VirtualDisplaysTest, DroppingTheHolderRemovesTheDesktopWithoutALogLine)
{
    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
    ASSERT_TRUE(desktop);
    const std::uint32_t id = desktop->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
    EXPECT_EQ(bounds(id), QRect(1920, 0, 640, 360));
    desktop.reset();
    system->drain();
    EXPECT_FALSE(listed(id));
    EXPECT_EQ(monitorCount(), 1);
    EXPECT_TRUE(logged.filter(QStringLiteral("invalidated")).isEmpty());
}

TEST_F(X11VirtualDisplaysTest, ADesktopMadeAgainUnderItsOldNameCanBeRemovedAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
        ASSERT_TRUE(desktop);
        const std::uint32_t id = desktop->displayID();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        desktop->invalidate();
        system->drain();
        EXPECT_EQ(monitorCount(), 1);
    }
}

TEST_F(X11VirtualDisplaysTest, ATakenNameGivesTheNextAndLeavesTheOtherMonitorAlone)
{
    ASSERT_TRUE(xserver().setFramebufferSize({3200, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor(QStringLiteral("Quillimarch 1"), QRect(1920, 0, 1280, 720)).ok());
    const std::uint32_t theirs = test::internAtom(xserver().display(), "Quillimarch 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(theirs); }, kPatienceMs));

    std::shared_ptr<QVVirtualDisplay> second = make(QStringLiteral("Quillimarch 1"), {1280, 720});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->displayID(), test::internAtom(xserver().display(), "Quillimarch 1 (2)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(second->displayID()); }, kPatienceMs));
    EXPECT_EQ(bounds(second->displayID()), QRect(3200, 0, 640, 360));
    EXPECT_EQ(bounds(theirs), QRect(1920, 0, 1280, 720));
    second->invalidate();
    system->drain();
    EXPECT_EQ(bounds(theirs), QRect(1920, 0, 1280, 720));
}

TEST_F(X11VirtualDisplaysTest, RefusedDesktopsLeaveNothingBehind)
{
    // Wider than the server can hold beside its screen.
    EXPECT_FALSE(make(QStringLiteral("Quillimarch 1"), {2 * 32000, 720}));
    EXPECT_EQ(monitorCount(), 1);
    EXPECT_EQ(screenSize(), QSize(1920, 1080));

    // One more than the most at once.
    std::vector<std::shared_ptr<QVVirtualDisplay>> desktops;
    for (int i = 0; i < VirtualDisplaySystem::kMaximum; ++i) {
        desktops.push_back(make(QStringLiteral("Quillimarch %1").arg(i + 1), {640, 480}));
        ASSERT_TRUE(desktops.back()) << i;
    }
    const QSize full = screenSize();
    EXPECT_FALSE(make(QStringLiteral("Quillimarch 9"), {640, 480}));
    EXPECT_EQ(monitorCount(), 1 + VirtualDisplaySystem::kMaximum);
    EXPECT_EQ(screenSize(), full);
    EXPECT_FALSE(listed(test::internAtom(xserver().display(), "Quillimarch 9")));
    desktops.clear();
    system->drain();
    EXPECT_EQ(monitorCount(), 1);
    EXPECT_EQ(screenSize(), QSize(1920, 1080));
}

TEST_F(X11VirtualDisplaysTest, AServerThatRefusesPointerTrackingStillMakesDesktopsAndSaysSoOnce)
{
    int asked = 0;
    auto refusing = std::make_shared<X11VirtualDisplays>(
        xserver().display(), *source, [&](x11::Connection&, const x11::RandrLayout&, QSize) {
            ++asked;
            return false;
        });
    refusing->drain();
    std::shared_ptr<QVVirtualDisplay> first =
        QVVirtualDisplay::displayWithName(refusing, QStringLiteral("Quillimarch 1"), 1280, 720, true, 0);
    std::shared_ptr<QVVirtualDisplay> second =
        QVVirtualDisplay::displayWithName(refusing, QStringLiteral("Quillimarch 2"), 1280, 720, true, 1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(first->displayID()) && listed(second->displayID()); }, kPatienceMs));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(logged.filter(QStringLiteral("refused pointer tracking areas")).size(), 1) << logged.join('\n').toStdString();
    first.reset();
    second.reset();
    refusing->drain();
    EXPECT_EQ(monitorCount(), 1);
}

// A plain window that reports the button presses it gets.
class ClickWindow {
public:
    ClickWindow(const QString& display, QRect rect) : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x00aa00, 1, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ClickWindow() { xcb_disconnect(c_); }
    std::uint32_t window() const { return window_; }

    // The root position of the first button press within the deadline.
    std::optional<QPoint> press(int deadlineMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool pressed = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
                QPoint at;
                if (pressed) {
                    const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                    at = QPoint(e->root_x, e->root_y);
                }
                std::free(event);
                if (pressed)
                    return at;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

TEST_F(X11VirtualDisplaysTest, XTestInputClicksAWindowInsideTheDesktop)
{
    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {2560, 1440});
    ASSERT_TRUE(desktop);
    const std::uint32_t id = desktop->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
    ClickWindow window(xserver().display(), QRect(1920 + 200, 100, 400, 300));

    Result<std::unique_ptr<input::X11InputPoster>> poster =
        input::X11InputPoster::open(xserver().display(), [this] { return source->geometry(); });
    ASSERT_TRUE(poster.ok()) << poster.error().text.toStdString();
    const QRect display = *bounds(id);
    poster.value()->button(QPointF(1920 + 300, 200), display, input::Button::left, true);
    poster.value()->button(QPointF(1920 + 300, 200), display, input::Button::left, false);
    poster.value()->sync();
    EXPECT_EQ(xserver().pointer(), QPoint(1920 + 300, 200));
    EXPECT_EQ(window.press(kPatienceMs), QPoint(1920 + 300, 200));
}

TEST_F(X11VirtualDisplaysTest, AWindowOnARemovedDesktopEndsOnThePrimary)
{
    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {2560, 1440});
    ASSERT_TRUE(desktop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(desktop->displayID()); }, kPatienceMs));
    const std::uint32_t window = xserver().showColor(QRect(1920 + 100, 50, 300, 200), 0xff0000);
    xserver().sync();
    desktop->invalidate();
    system->drain();
    EXPECT_EQ(screenSize(), QSize(1920, 1080));
    const QImage seen = xserver().readRoot(QRect(100 + 150, 50 + 100, 1, 1));
    EXPECT_EQ(seen.pixel(0, 0) & 0xffffff, 0xff0000u);
    xserver().closeWindow(window);
}

TEST_F(X11VirtualDisplaysTest, AColouredWindowInsideADesktopIsCaptured)
{
    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
    ASSERT_TRUE(desktop);
    const std::uint32_t id = desktop->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
    const std::uint32_t window = xserver().showColor(QRect(1920 + 100, 50, 200, 100), 0x3366cc);
    xserver().sync();

    std::mutex lock;  // guards the two below, written on the stream's queue
    QSize size;
    std::optional<QRgb> inside;
    SerialQueue queue(QStringLiteral("screencapture"));
    Result<std::unique_ptr<FrameStream>> stream = Error{};
    queue.async([&] {
        stream = source->start(StreamSettings{id, 30}, queue, [&](const ScreenFrame& frame) {
            if (frame.status != FrameStatus::complete)
                return;
            const QImage picture(frame.pixels, frame.size.width(), frame.size.height(), frame.stride,
                                 QImage::Format_RGB32);
            std::lock_guard guard(lock);
            size = frame.size;
            inside = picture.pixel(150, 100);
        });
    });
    queue.drain();
    ASSERT_TRUE(stream.ok()) << stream.error().text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard guard(lock);
        return inside && (*inside & 0xffffff) == 0x3366ccu;
    }, kPatienceMs));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(size, QSize(640, 360));
    }
    queue.async([&] { stream = Error{}; });
    queue.drain();
    xserver().closeWindow(window);
}

TEST_F(X11VirtualDisplaysTest, RemovingADesktopLeftOfAnotherClosesTheGapWithItsWindows)
{
    std::shared_ptr<QVVirtualDisplay> left = make(QStringLiteral("Quillimarch 1"), {2560, 1440});
    std::shared_ptr<QVVirtualDisplay> right = make(QStringLiteral("Quillimarch 2"), {1280, 720});
    ASSERT_TRUE(left && right);
    const std::uint32_t id = right->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(left->displayID()) && listed(id); }, kPatienceMs));
    EXPECT_EQ(bounds(id), QRect(3200, 0, 640, 360));
    const std::uint32_t window = xserver().showColor(QRect(3200 + 100, 50, 200, 100), 0x00ff00);
    xserver().sync();

    left->invalidate();
    system->drain();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bounds(id) == QRect(1920, 0, 640, 360); }, kPatienceMs));
    EXPECT_EQ(screenSize(), QSize(2560, 1080));
    const QImage seen = xserver().readRoot(QRect(1920 + 150, 100, 1, 1));
    EXPECT_EQ(seen.pixel(0, 0) & 0xffffff, 0x00ff00u);
    xserver().closeWindow(window);
}

// Outputs switched by another program (xrandr): the desktop goes back on the screen, beside the
// screens and over none of them, its window with it, and its capture delivers again; each
// output shows its own mode's rectangle, and our pointer areas follow it.
TEST_F(X11VirtualDisplaysTest, ADesktopStaysOnTheScreenWhenOutputsAreSwitchedFromOutside)
{
    struct Case {
        const char* name;
        std::function<void()> before;  // the outputs before the desktop is made
        std::function<void()> change;
        QRect expected;  // the desktop afterwards, as xrandr lists it
        QRect dummy1;    // DUMMY1 afterwards, when it is on
    };
    const Case cases[] = {
        {"the output left of it turned off",
         [&] { ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok()); },
         [&] { ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--off"}).ok()); }, QRect(1920, 0, 640, 360)},
        {"the output right of it turned off", [] {},
         [&] {
             ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {2560, 0}).ok());
             ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--off"}).ok());
         },
         QRect(1920, 0, 640, 360)},
        {"an output turned on over it", [] {},
         [&] { ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok()); }, QRect(1920, 800, 640, 360),
         QRect(1920, 0, 1280, 800)},
        // xrandr keeps the panning area set for the old mode and shrinks the screen to it,
        // leaving the desktop wholly outside; no monitor moves.
        {"the output left of it given a smaller mode",
         [&] { ASSERT_TRUE(xserver().enableOutput(1, {1920, 1080}, {1920, 0}).ok()); },
         [&] { ASSERT_TRUE(xserver().changeMode(1, {1280, 720}).ok()); }, QRect(3200, 0, 640, 360),
         QRect(1920, 0, 1280, 720)},
        {"the output left of it given a larger mode",
         [&] { ASSERT_TRUE(xserver().enableOutput(1, {1280, 720}, {1920, 0}).ok()); },
         // xrandr sets the mode, then sets the panning area it read before again, now smaller
         // than the mode: the server refuses that and xrandr fails, the mode set all the same.
         [&] { (void)xserver().changeMode(1, {1920, 1080}); }, QRect(3840, 0, 640, 360),
         QRect(1920, 0, 1920, 1080)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xserver().reset().ok());
        c.before();
        std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
        ASSERT_TRUE(desktop);
        const std::uint32_t id = desktop->displayID();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        const QRect made = listedMonitors()[QStringLiteral("Quillimarch 1")];
        const std::uint32_t window = xserver().showColor(QRect(made.topLeft() + QPoint(100, 50), QSize(200, 100)), 0x3366cc);
        xserver().sync();
        std::optional<LiveCapture> capture(std::in_place, *source, id);
        ASSERT_TRUE(capture->started());
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture->shows({150, 100}, 0x3366cc); }, kPatienceMs));

        c.change();
        std::map<QString, QRect> monitors;
        const bool placed = QTest::qWaitFor([&] {
            monitors = listedMonitors();
            const QSize screen = screenSize();
            return monitors[QStringLiteral("Quillimarch 1")] == c.expected && c.expected.right() < screen.width() &&
                   c.expected.bottom() < screen.height();
        }, kPatienceMs);
        EXPECT_TRUE(placed) << "listed at " << ::testing::PrintToString(monitors[QStringLiteral("Quillimarch 1")])
                            << " on a screen of " << ::testing::PrintToString(screenSize());
        std::vector<QRect> rects;
        for (const auto& [name, rect] : monitors)
            rects.push_back(rect);
        EXPECT_TRUE(test::formsOneArrangement(rects)) << ::testing::PrintToString(rects);
        if (!c.dummy1.isNull()) {
            EXPECT_EQ(monitors[QStringLiteral("DUMMY1")], c.dummy1);
            // The primary alone carries our pointer area, its own rectangle tracking the whole
            // screen; DUMMY1 keeps none that could hold it in place.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const std::map<QString, Area> areas = pointerAreas();
                return !areas.count(QStringLiteral("DUMMY1")) && areas.count(QStringLiteral("DUMMY0")) &&
                       areas.at(QStringLiteral("DUMMY0")) == Area{QRect(0, 0, 1920, 1080), QRect(QPoint(0, 0), screenSize())};
            }, kPatienceMs)) << "DUMMY1's panning area is " << ::testing::PrintToString(pointerAreas()[QStringLiteral("DUMMY1")].panning);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return (xserver().readRoot(QRect(c.expected.topLeft() + QPoint(150, 100), QSize(1, 1))).pixel(0, 0) &
                    0xffffff) == 0x3366ccu;
        }, kPatienceMs)) << "the desktop's window did not follow it";
        // Something new drawn there reaches the capture only while it is live.
        const std::uint32_t drawn = xserver().showColor(QRect(c.expected.topLeft() + QPoint(400, 200), QSize(100, 100)), 0xcc6633);
        xserver().sync();
        EXPECT_TRUE(QTest::qWaitFor([&] { return capture->shows({450, 250}, 0xcc6633); }, kPatienceMs))
            << "the desktop's capture shows nothing new";

        xserver().closeWindow(drawn);
        capture.reset();
        xserver().closeWindow(window);
        desktop->invalidate();
        system->drain();
    }
}

// A panning area the user set on purpose (a 1280x720 mode panning over 1920x1080) stays while
// a desktop comes and goes, though the server stretches it with every resize of the screen;
// ours come and go with the desktop.
TEST_F(X11VirtualDisplaysTest, APanningAreaTheUserSetIsKept)
{
    ASSERT_TRUE(xserver().enableOutput(1, {1280, 720}, {1920, 0}).ok());
    ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--panning", "1920x1080+1920+0"}).ok());
    const QRect users(1920, 0, 1920, 1080);
    ASSERT_EQ(pointerAreas()[QStringLiteral("DUMMY1")].panning, users);

    std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
    ASSERT_TRUE(desktop);
    const std::uint32_t id = desktop->displayID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
    EXPECT_EQ(listedMonitors()[QStringLiteral("Quillimarch 1")], QRect(3840, 0, 640, 360));
    std::map<QString, Area> areas = pointerAreas();
    EXPECT_EQ(areas[QStringLiteral("DUMMY0")].panning, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(areas[QStringLiteral("DUMMY1")].panning, users);

    desktop->invalidate();
    system->drain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, kPatienceMs));
    areas = pointerAreas();
    EXPECT_FALSE(areas.count(QStringLiteral("DUMMY0"))) << "ours stayed: " << ::testing::PrintToString(areas[QStringLiteral("DUMMY0")].panning);
    EXPECT_EQ(areas[QStringLiteral("DUMMY1")].panning, users);
}

// Whether `rect` shares an edge over a stretch with one of `others` and overlaps none.
bool besideOneOf(QRect rect, const std::vector<QRect>& others)
{
    bool joined = false;
    for (QRect o : others) {
        if (o.intersects(rect))
            return false;
        const bool sideBySide = o.right() + 1 == rect.left() || rect.right() + 1 == o.left();
        const bool stacked = o.bottom() + 1 == rect.top() || rect.bottom() + 1 == o.top();
        joined |= (sideBySide && std::min(o.bottom(), rect.bottom()) > std::max(o.top(), rect.top())) ||
                  (stacked && std::min(o.right(), rect.right()) > std::max(o.left(), rect.left()));
    }
    return joined;
}

// Ordinary xrandr calls from outside while a desktop exists, DUMMY0 (the primary) and DUMMY1
// beside it: every panning area the user set stays as the user set it, the desktop stays beside
// a neighbour on the screen, and once it is gone the outputs are as the user left them, with no
// area of ours. Only panning areas we set are ours; the server stretches every area when a
// program like xrandr resizes the screen without counting the desktop, and those are put back.
TEST_F(X11VirtualDisplaysTest, ChangesFromOutsideLeaveTheUsersPanningAndTheOutputsAsTheUserSetThem)
{
    struct Case {
        const char* name;
        QStringList before;  // xrandr arguments before the desktop is made; empty: none
        QStringList change;  // from outside while the desktop exists
        QRect desktop;       // where it is afterwards; empty: beside some neighbour
        QRect dummy1;        // DUMMY1's monitor afterwards
        std::map<QString, Area> users;  // every output's panning and tracking areas after Done
        QSize screen;                    // after Done
    };
    const QRect dummy1(1920, 0, 1280, 720);
    const Area wide{QRect(1920, 0, 1920, 1080), QRect()};  // `--panning 1920x1080+1920+0`
    const Area tall{QRect(1920, 0, 1280, 1080), QRect()};  // `--panning 1280x1080+1920+0`
    const Case cases[] = {
        {"the same mode again beside a user's area", {"--output", "DUMMY1", "--panning", "1920x1080+1920+0"},
         {"--output", "DUMMY0", "--mode", "1920x1080"}, QRect(3840, 0, 640, 360), QRect(1920, 0, 1920, 1080),
         {{"DUMMY1", wide}}, {3840, 1080}},
        {"another mode beside a user's area", {"--output", "DUMMY1", "--panning", "1920x1080+1920+0"},
         {"--output", "DUMMY0", "--mode", "qm1280x720"}, QRect(3840, 0, 640, 360), QRect(1920, 0, 1920, 1080),
         {{"DUMMY1", wide}}, {3840, 1080}},
        // xrandr sets the mode, then our old smaller area again, which the server refuses.
        {"a larger mode on the primary, which carries ours", {}, {"--output", "DUMMY0", "--mode", "qm2560x1440"},
         QRect(), dummy1, {}, {3200, 1440}},
        {"a new position", {}, {"--output", "DUMMY1", "--pos", "0x1080"}, QRect(), QRect(0, 1080, 1280, 720), {},
         {1920, 1800}},
        // Set while the desktop exists, beside it: xrandr shrinks the screen away from the desktop.
        {"a user's area without a tracking area", {}, {"--output", "DUMMY1", "--panning", "1280x1080+1920+0"},
         QRect(3200, 0, 640, 360), QRect(1920, 0, 1280, 1080), {{"DUMMY1", tall}}, {3200, 1080}},
        {"a user's area with a tracking area", {},
         {"--output", "DUMMY1", "--panning", "1280x1080+1920+0/1280x1080+1920+0"}, QRect(3200, 0, 640, 360),
         QRect(1920, 0, 1280, 1080), {{"DUMMY1", {tall.panning, tall.panning}}}, {3200, 1080}},
        // The primary carried ours: now the user's, which tracks from the origin as ours did.
        {"a user's area on the primary tracking from the origin", {},
         {"--output", "DUMMY0", "--panning", "1920x1080+0+0/1920x1080+0+0"}, QRect(3200, 0, 640, 360), dummy1,
         {{"DUMMY0", {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}}}, {3200, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xserver().reset().ok());
        ASSERT_TRUE(xserver().enableOutput(1, dummy1.size(), dummy1.topLeft()).ok());
        ASSERT_TRUE(xserver().changeMode(0, {1280, 720}).ok());  // offers the modes "qm1280x720"
        ASSERT_TRUE(xserver().changeMode(0, {2560, 1440}).ok());  // and "qm2560x1440"
        ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY0", "--mode", "1920x1080"}).ok());
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(xserver().xrandr(c.before).ok());
        }
        const std::map<QString, Area> found = pointerAreas();

        std::shared_ptr<QVVirtualDisplay> desktop = make(QStringLiteral("Quillimarch 1"), {1280, 720});
        ASSERT_TRUE(desktop);
        const std::uint32_t id = desktop->displayID();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        system->drain();
        for (const auto& [output, area] : found)
            EXPECT_EQ(pointerAreas()[output], area) << output.toStdString() << " changed by the desktop";

        // xrandr may refuse the old smaller area it sets again after a larger mode; the rest holds.
        (void)xserver().xrandr(c.change);
        std::map<QString, QRect> monitors;
        const auto settled = [&] {
            monitors = listedMonitors();
            const QRect d = monitors[QStringLiteral("Quillimarch 1")];
            const QSize screen = screenSize();
            std::vector<QRect> others;
            for (const auto& [name, rect] : monitors)
                if (name != QStringLiteral("Quillimarch 1"))
                    others.push_back(rect);
            const std::map<QString, Area> areas = pointerAreas();
            for (const auto& [output, area] : c.users)
                if (!areas.count(output) || !(areas.at(output) == area))
                    return false;
            return (c.desktop.isNull() ? besideOneOf(d, others) : d == c.desktop) &&
                   monitors[QStringLiteral("DUMMY1")] == c.dummy1 && d.right() < screen.width() &&
                   d.bottom() < screen.height();
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, kPatienceMs))
            << "the desktop at " << ::testing::PrintToString(monitors[QStringLiteral("Quillimarch 1")]) << ", DUMMY1 at "
            << ::testing::PrintToString(monitors[QStringLiteral("DUMMY1")]) << " on a screen of "
            << ::testing::PrintToString(screenSize());
        // Nothing of it undone a little later either (a check of ours runs after every change).
        QTest::qWait(500);
        system->drain();
        EXPECT_TRUE(settled()) << "changed again";
        // The screen holds the monitors and no more.
        QRect all;
        for (const auto& [name, rect] : monitors)
            all |= rect;
        EXPECT_EQ(screenSize(), QSize(all.right() + 1, all.bottom() + 1));

        desktop->invalidate();
        system->drain();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, kPatienceMs));
        std::map<QString, Area> after = pointerAreas();
        for (const auto& [output, area] : after)
            EXPECT_TRUE(c.users.count(output) && c.users.at(output) == area)
                << output.toStdString() << " keeps " << ::testing::PrintToString(area.panning) << " tracking "
                << ::testing::PrintToString(area.tracking);
        for (const auto& [output, area] : c.users)
            EXPECT_TRUE(after.count(output) && after.at(output) == area) << output.toStdString() << " lost the user's";
        EXPECT_EQ(screenSize(), c.screen);
        EXPECT_EQ(listedMonitors()[QStringLiteral("DUMMY1")], c.dummy1);
    }
}

// Not a test of its own: the child of the next test, run as its own process.
TEST(X11VirtualDisplaysChild, MakesADesktopAndWaits)
{
    const QByteArray display = qgetenv(kChildVariable);
    if (display.isEmpty())
        GTEST_SKIP() << "only run as the child of the crash test";
    X11FrameSource source{QString::fromLocal8Bit(display)};
    auto system = std::make_shared<X11VirtualDisplays>(QString::fromLocal8Bit(display), source);
    std::shared_ptr<QVVirtualDisplay> desktop = QVVirtualDisplay::displayWithName(system, QStringLiteral("Crashing 1"), 1280, 720, true, 0);
    test::sayAndWait("made " + QByteArray::number(desktop ? desktop->displayID() : 0u));
}

// Starts this test program again as a run that makes a desktop and waits to be killed; `said`
// gets what it printed up to the line naming the desktop.
void startDesktopRun(QProcess& child, QByteArray& said, const QString& display)
{
    said = test::startChildRun(child, kChildVariable, display,
                               QStringLiteral("X11VirtualDisplaysChild.MakesADesktopAndWaits"), "made ", kPatienceMs);
    ASSERT_FALSE(said.isEmpty());
}

TEST_F(X11VirtualDisplaysTest, AProcessKilledWithItsDesktopLeavesNone)
{
    QProcess child;
    QByteArray said;
    startDesktopRun(child, said, xserver().display());
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t id = test::internAtom(xserver().display(), "Crashing 1");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(said.contains("made " + QByteArray::number(id))) << said.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));

    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    // The watcher removes it: 2 s at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSize() == QSize(1920, 1080); }, 2000));
}

// A run killed together with its watcher leaves its desktop and the record of its pointer area;
// the next start removes both, and clears exactly the area that run set: not one the user set
// since on the same output, though it tracks from the origin as that run's did.
TEST_F(X11VirtualDisplaysTest, AKilledRunsPointerAreaIsClearedAtTheNextStartAndNoUsersArea)
{
    struct Case {
        const char* name;
        QStringList afterKill;  // xrandr arguments once the run is gone; empty: none
        std::map<QString, Area> areas;  // after the next start
    };
    const Case cases[] = {
        {"nothing changed since", {}, {}},
        {"the user's area set since", {"--output", "DUMMY0", "--panning", "1920x1080+0+0/1920x1080+0+0"},
         {{"DUMMY0", {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}}}},
    };
    system.reset();  // this process's own run would sweep at once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xserver().reset().ok());
        QProcess child;
        QByteArray said;
        startDesktopRun(child, said, xserver().display());
        ASSERT_FALSE(HasFatalFailure());
        const std::uint32_t id = test::internAtom(xserver().display(), "Crashing 1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pointerAreas().count(QStringLiteral("DUMMY0")) > 0; }, kPatienceMs));
        const std::vector<pid_t> watchers = test::childrenOf(pid_t(child.processId()));
        ASSERT_EQ(watchers.size(), 1u);
        ::kill(watchers.front(), SIGKILL);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        if (!c.afterKill.isEmpty()) {
            ASSERT_TRUE(xserver().xrandr(c.afterKill).ok());
        }
        ASSERT_TRUE(listed(id)) << "nobody removed it";

        auto next = std::make_shared<X11VirtualDisplays>(xserver().display(), *source);
        next->drain();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, kPatienceMs));
        EXPECT_EQ(screenSize(), QSize(1920, 1080));
        EXPECT_TRUE(pointerAreas() == c.areas) << "DUMMY0: " << ::testing::PrintToString(pointerAreas()[QStringLiteral("DUMMY0")].panning)
                                               << " tracking " << ::testing::PrintToString(pointerAreas()[QStringLiteral("DUMMY0")].tracking);
    }
}

TEST_F(X11VirtualDisplaysTest, DesktopsOfAnOwnerThatIsGoneAreSweptAtStart)
{
    // As a process that died with its watcher would leave them: a monitor and its record.
    ASSERT_TRUE(xserver().setFramebufferSize({3200, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor(QStringLiteral("Left 1"), QRect(1920, 0, 1280, 720)).ok());
    const std::uint32_t left = test::internAtom(xserver().display(), "Left 1");
    // Above the largest process id, so certainly no process.
    QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const QString owner = QStringLiteral("_QUILLIMARCH_DESKTOPS_%1").arg(pidMax.readAll().trimmed().toLongLong() + 1);
    QProcess xprop;
    xprop.setProcessEnvironment(xserver().clientEnvironment());
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), owner, QStringLiteral("32a"),
                                          QStringLiteral("-set"), owner, QStringLiteral("Left 1")});
    if (!xprop.waitForFinished() || xprop.exitCode() != 0)
        GTEST_SKIP() << "xprop is missing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(left); }, kPatienceMs));

    auto fresh = std::make_shared<X11VirtualDisplays>(xserver().display(), *source);
    fresh->drain();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(left); }, kPatienceMs));
    EXPECT_EQ(screenSize(), QSize(1920, 1080));
}

}  // namespace
