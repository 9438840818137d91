// The X11 display mover on the test X server: CRTCs, client monitors, the screen size, the
// pointer tracking areas and the windows follow a drop, with and without a window manager; the
// display list is fresh when a move finishes; refused drops change nothing; wherever a display
// is dropped the displays stay one arrangement without a gap; an output with the user's panning
// area goes where it is dropped with its area; and changes made by anyone are signalled on the
// GUI thread.

#include "Platform/Input/X11InputPoster.h"
#include "Platform/Screen/DisplayMover/X11DisplayMover.h"
#include "Platform/Screen/X11FrameSource.h"
#include "fixtures/Openbox.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/AwaitTask.h"
#include "support/GeometryPrinters.h"
#include "support/OneArrangement.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace qm;

namespace {

constexpr int kPatienceMs = 20000;  // generous: sanitizers on a loaded machine
const QSize kSide(1280, 800);

// A plain program's window on the test server, placed where it asks to be (USPosition, so a
// window manager keeps the place).
class ProgramWindow {
public:
    ProgramWindow(const QString& display, QRect rect) : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(c_);
        const std::uint32_t background = 0x336699;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        // WM_NORMAL_HINTS: user-specified position and size.
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8;
        hints[1] = std::uint32_t(rect.x());
        hints[2] = std::uint32_t(rect.y());
        hints[3] = std::uint32_t(rect.width());
        hints[4] = std::uint32_t(rect.height());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~ProgramWindow()
    {
        xcb_destroy_window(c_, window_);
        sync();
        xcb_disconnect(c_);
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    bool viewable()
    {
        auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }

    // The window's own top left in root pixels (inside any frame a window manager gave it).
    QPoint position()
    {
        auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window_, root_, 0, 0), nullptr);
        const QPoint at = t ? QPoint(t->dst_x, t->dst_y) : QPoint(-1, -1);
        std::free(t);
        return at;
    }

    // Waits until the window is shown and stays put (a window manager places it after mapping).
    QPoint settled()
    {
        QPoint last(-1, -1);
        const bool settled = QTest::qWaitFor([&] {
            if (!viewable())
                return false;
            const QPoint now = position();
            const bool still = now == last;
            last = now;
            return still;
        }, kPatienceMs);
        return settled ? last : QPoint(-1, -1);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

struct Output {
    QRect rect;
    bool primary = false;
    QString panning;  // "panning WxH+X+Y tracking WxH+X+Y", empty without panning
};

class X11DisplayMoverTest : public test::XServerTest {
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(xserver().enableOutput(1, kSide, {1920, 0}).ok());
        source = std::make_unique<X11FrameSource>(xserver().display());
        mover = std::make_unique<X11DisplayMover>(xserver().display(), *source);
        main = test::internAtom(xserver().display(), "DUMMY0");
        side = test::internAtom(xserver().display(), "DUMMY1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return source->geometry()->displays.size() == 2; }, kPatienceMs));
    }

    void TearDown() override
    {
        mover.reset();
        source.reset();
        openbox.reset();
    }

    Result<QRect> move(std::uint32_t display, QPointF origin) { return test::awaitTask(mover->move(display, origin)); }

    std::optional<QRect> bounds(std::uint32_t display) { return source->bounds(display); }

    // What xrandr says of an output, read independently of the code under test.
    Output output(const QString& name)
    {
        const QString listing = xserver().xrandr({QStringLiteral("--verbose")}).valueOr(QString());
        const QRegularExpression line(
            QStringLiteral("^%1 connected (primary )?(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+).*?( panning .*? tracking \\S+)?( border|$)")
                .arg(name),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(listing);
        if (!m.hasMatch())
            return {};
        return Output{QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                      !m.captured(1).isEmpty(), m.captured(6).trimmed()};
    }

    // An output's panning and tracking areas, from the lines `xrandr --verbose` gives them.
    std::string areas(const QString& name)
    {
        const QString listing = xserver().xrandr({QStringLiteral("--verbose")}).valueOr(QString());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^%1 connected[^\\n]*\\n(?:[ \\t][^\\n]*\\n)*?[ \\t]+Panning:[ \\t]+(\\S+)\\n"
                                              "[ \\t]+Tracking:[ \\t]+(\\S+)")
                                   .arg(name),
                               QRegularExpression::MultilineOption)
                .match(listing);
        return m.hasMatch() ? (m.captured(1) + QStringLiteral(" tracking ") + m.captured(2)).toStdString() : std::string();
    }

    QSize screenSize()
    {
        const QString listing = xserver().xrandr({}).valueOr(QString());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("current (\\d+) x (\\d+)")).match(listing);
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }

    void startOpenbox()
    {
        Result<std::unique_ptr<test::Openbox>> started = test::Openbox::start(xserver().display());
        ASSERT_TRUE(started.ok()) << started.error().text.toStdString();
        openbox = std::move(started).value();
    }

    std::unique_ptr<X11FrameSource> source;
    std::unique_ptr<X11DisplayMover> mover;
    std::unique_ptr<test::Openbox> openbox;
    std::uint32_t main = 0, side = 0;
};

class X11DisplayMoverWindowTest : public X11DisplayMoverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11DisplayMoverWindowTest, SecondDisplayLeftOfThePrimaryTakesItsWindowsAlong)
{
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(startOpenbox());
    }
    ProgramWindow onMain(xserver().display(), QRect(300, 200, 400, 300));
    ProgramWindow onSide(xserver().display(), QRect(2100, 150, 300, 200));
    const QPoint mainWindowAt = onMain.settled();
    const QPoint sideWindowAt = onSide.settled();
    ASSERT_TRUE(QRect(0, 0, 1920, 1080).contains(mainWindowAt)) << mainWindowAt.x() << "," << mainWindowAt.y();
    ASSERT_TRUE(QRect(1920, 0, 1280, 800).contains(sideWindowAt)) << sideWindowAt.x() << "," << sideWindowAt.y();

    const Result<QRect> moved = move(side, QPointF(-1280, 0));
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    EXPECT_EQ(moved.value(), QRect(-1280, 0, 1280, 800));

    // The CRTCs: the side display at the root's left edge, the primary right of it.
    const Output mainOutput = output(QStringLiteral("DUMMY0")), sideOutput = output(QStringLiteral("DUMMY1"));
    EXPECT_EQ(mainOutput.rect, QRect(1280, 0, 1920, 1080));
    EXPECT_TRUE(mainOutput.primary);
    EXPECT_EQ(sideOutput.rect, QRect(0, 0, 1280, 800));
    EXPECT_EQ(screenSize(), QSize(3200, 1080));
    // Every monitor is on a CRTC, so the pointer needs no tracking areas.
    EXPECT_EQ(mainOutput.panning, QString());
    EXPECT_EQ(sideOutput.panning, QString());

    // Global bounds, under the same identifiers.
    const std::vector<CaptureDisplay> displays = source->displays().valueOr({});
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0], (CaptureDisplay{main, QRect(0, 0, 1920, 1080)}));
    EXPECT_EQ(displays[1], (CaptureDisplay{side, QRect(-1280, 0, 1280, 800)}));

    // Each window went as far as its display.
    EXPECT_EQ(onMain.position(), mainWindowAt + QPoint(1280, 0));
    EXPECT_EQ(onSide.position(), sideWindowAt - QPoint(1920, 0));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, X11DisplayMoverWindowTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Openbox") : std::string("None");
                         });

TEST_F(X11DisplayMoverTest, ThePrimaryMovedStaysAtTheGlobalOrigin)
{
    const Result<QRect> moved = move(main, QPointF(3200, 0));
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    EXPECT_EQ(moved.value(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(bounds(main), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(bounds(side), QRect(-1280, 0, 1280, 800));
    EXPECT_EQ(output(QStringLiteral("DUMMY1")).rect, QRect(0, 0, 1280, 800));
    EXPECT_EQ(output(QStringLiteral("DUMMY0")).rect, QRect(1280, 0, 1920, 1080));
    EXPECT_TRUE(output(QStringLiteral("DUMMY0")).primary);
}

// The server holds an output inside the panning area the user gave it: dropped elsewhere, the
// output goes there with its area (moved by as much), overlapping nothing.
TEST_F(X11DisplayMoverTest, AnOutputWithTheUsersPanningAreaMovesTogetherWithIt)
{
    struct Case {
        const char* name;
        QString area;      // xrandr --panning of DUMMY1 (at 1920, 0)
        QPointF origin;    // the drop
        QRect side;        // DUMMY1 afterwards, root pixels
        std::string panning;  // its panning and tracking areas afterwards, as xrandr shows them
    };
    const Case cases[] = {
        {"its own rectangle, dropped left of the primary", "1280x800+1920+0", QPointF(-1280, 0), QRect(0, 0, 1280, 800),
         "1280x800+0+0 tracking 0x0+0+0"},
        {"with a tracking area, dropped below the primary", "1280x800+1920+0/1280x800+1920+0", QPointF(0, 1080),
         QRect(0, 1080, 1280, 800), "1280x800+0+1080 tracking 1280x800+0+1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY0", "--pos", "0x0", "--output", "DUMMY1", "--pos", "1920x0"}).ok());
        ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--panning", c.area}).ok());
        ASSERT_TRUE(QTest::qWaitFor([&] { return bounds(side) == QRect(1920, 0, 1280, 800); }, kPatienceMs));
        const Result<QRect> moved = move(side, c.origin);
        ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
        const Output sideOutput = output(QStringLiteral("DUMMY1")), mainOutput = output(QStringLiteral("DUMMY0"));
        EXPECT_EQ(sideOutput.rect, c.side);
        EXPECT_EQ(areas(QStringLiteral("DUMMY1")), c.panning);
        EXPECT_FALSE(sideOutput.rect.intersects(mainOutput.rect)) << ::testing::PrintToString(mainOutput.rect);
        ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--panning", "0x0"}).ok());
    }
}

TEST_F(X11DisplayMoverTest, AnOverlappingDropSnapsBesideItsNeighbour)
{
    const Result<QRect> moved = move(side, QPointF(1500, 50));
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    EXPECT_EQ(moved.value(), QRect(1920, 50, 1280, 800));
    EXPECT_EQ(output(QStringLiteral("DUMMY1")).rect, QRect(1920, 50, 1280, 800));
    EXPECT_EQ(output(QStringLiteral("DUMMY0")).rect, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(screenSize(), QSize(3200, 1080));
}

TEST_F(X11DisplayMoverTest, RefusedDropsChangeNothing)
{
    ASSERT_TRUE(xserver().addMonitor(QStringLiteral("QuillimarchTest"), QRect(1920, 800, 1280, 280)).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->geometry()->displays.size() == 3; }, kPatienceMs));
    const QString before = xserver().xrandr({QStringLiteral("--verbose")}).valueOr(QString());
    const QString monitorsBefore = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
    const std::uint64_t readsBefore = source->displayListUpdates();

    const struct {
        std::uint32_t display;
        QPointF origin;
    } refused[] = {{side, QPointF(40000, 0)},
                   {side, QPointF(0, -40000)},
                   {side, QPointF(std::numeric_limits<double>::quiet_NaN(), 0)},
                   {side, QPointF(std::numeric_limits<double>::infinity(), 0)},
                   {0xFFFFFFF0u, QPointF(0, 0)}};
    for (const auto& r : refused) {
        const Result<QRect> moved = move(r.display, r.origin);
        EXPECT_FALSE(moved.ok()) << r.origin.x() << "," << r.origin.y();
    }
    EXPECT_EQ(xserver().xrandr({QStringLiteral("--verbose")}).valueOr(QString()), before);
    EXPECT_EQ(xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString()), monitorsBefore);
    EXPECT_EQ(source->displayListUpdates(), readsBefore);
}

TEST_F(X11DisplayMoverTest, TheListIsFreshWhenTheMoveFinishes)
{
    // No waiting between a move and the look at the list: it must already show the move.
    const struct {
        QPointF origin;
        QRect side;
    } drops[] = {{QPointF(-1280, 0), QRect(-1280, 0, 1280, 800)},
                 {QPointF(200, -800), QRect(200, -800, 1280, 800)},
                 {QPointF(1920, 280), QRect(1920, 280, 1280, 800)}};
    for (const auto& drop : drops) {
        const Result<QRect> moved = move(side, drop.origin);
        ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
        EXPECT_EQ(bounds(side), drop.side);
        EXPECT_EQ(bounds(main), QRect(0, 0, 1920, 1080));
        EXPECT_EQ(source->geometry()->bounds(side), drop.side);
    }
}

TEST_F(X11DisplayMoverTest, AClientMonitorMovesAlongAndThePointerStillReachesIt)
{
    const QString name = QStringLiteral("QuillimarchTest 1");
    ASSERT_TRUE(xserver().setFramebufferSize({4480, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor(name, QRect(3200, 0, 1280, 720)).ok());
    const std::uint32_t desktop = test::internAtom(xserver().display(), name.toUtf8().constData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bounds(desktop).has_value(); }, kPatienceMs));

    const Result<QRect> moved = move(side, QPointF(-1280, 0));
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    // Same identifier; it closed up to where the moved display was, on the root and relative
    // to the primary.
    EXPECT_EQ(bounds(desktop), QRect(1920, 0, 1280, 720));
    EXPECT_EQ(source->geometry()->rootOrigin, QPoint(1280, 0));
    EXPECT_EQ(screenSize(), QSize(4480, 1080));
    const QString monitors = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
    EXPECT_TRUE(monitors.contains(QStringLiteral("1280/") + QString::number(1280 * 254 / 960) + "x720/" +
                                  QString::number(720 * 254 / 960) + "+3200+0"))
        << monitors.toStdString();

    // No CRTC shows it; the primary's tracking area lets the pointer in all the same, and nothing
    // pans. The other output has none, so nothing holds it where it is.
    EXPECT_EQ(output(QStringLiteral("DUMMY0")).panning, QStringLiteral("panning 1920x1080+1280+0 tracking 4480x1080+0+0"));
    EXPECT_EQ(output(QStringLiteral("DUMMY1")).panning, QString());
    Result<std::unique_ptr<input::X11InputPoster>> poster =
        input::X11InputPoster::open(xserver().display(), [this] { return source->geometry(); });
    ASSERT_TRUE(poster.ok()) << poster.error().text.toStdString();
    poster.value()->move(QPointF(1920 + 600, 300), QRect(1920, 0, 1280, 720));
    poster.value()->sync();
    EXPECT_EQ(xserver().pointer(), QPoint(3200 + 600, 300));
}

// The monitors `xrandr --listmonitors` shows, in root pixels.
std::vector<QRect> listedMonitors(const QString& listing)
{
    std::vector<QRect> rects;
    const QRegularExpression entry(QStringLiteral("(\\d+)/\\d+x(\\d+)/\\d+\\+(\\d+)\\+(\\d+)"));
    for (auto it = entry.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        rects.emplace_back(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    }
    return rects;
}

struct SideCase {
    const char* name;
    bool movesDesktop;  // else the second output moves
    QPointF origin;     // global, from the primary's top left
};

std::ostream& operator<<(std::ostream& out, const SideCase& c) { return out << c.name; }

class X11DisplayMoverGapTest : public X11DisplayMoverTest, public ::testing::WithParamInterface<SideCase> {};

// Two outputs and a desktop right of them: wherever one is dropped, nothing is left apart.
TEST_P(X11DisplayMoverGapTest, EveryDropLeavesOneConnectedArrangement)
{
    const SideCase& c = GetParam();
    const QString name = QStringLiteral("QuillimarchTest 1");
    ASSERT_TRUE(xserver().setFramebufferSize({4480, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor(name, QRect(3200, 0, 1280, 720)).ok());
    const std::uint32_t desktop = test::internAtom(xserver().display(), name.toUtf8().constData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bounds(desktop).has_value(); }, kPatienceMs));

    const Result<QRect> moved = move(c.movesDesktop ? desktop : side, c.origin);
    ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
    const QString monitors = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
    const std::vector<QRect> rects = listedMonitors(monitors);
    EXPECT_EQ(rects.size(), 3u) << monitors.toStdString();
    EXPECT_TRUE(test::formsOneArrangement(rects)) << monitors.toStdString();
    QRect whole;
    for (QRect r : rects)
        whole |= r;
    EXPECT_EQ(screenSize(), whole.size()) << monitors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sides, X11DisplayMoverGapTest,
    ::testing::Values(SideCase{"output left of the primary", false, QPointF(-1280, 0)},
                      SideCase{"output above the primary", false, QPointF(300, -800)},
                      SideCase{"output below the primary", false, QPointF(0, 1080)},
                      SideCase{"output right of the desktop", false, QPointF(4480, 0)},
                      SideCase{"desktop left of the primary", true, QPointF(-1280, 0)},
                      SideCase{"desktop below the second output", true, QPointF(1920, 800)}),
    [](const ::testing::TestParamInfo<SideCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(X11DisplayMoverTest, ChangesByAnyoneAreSignalledOnTheGuiThread)
{
    QSignalSpy changed(mover.get(), &DisplayMover::displaysChanged);
    QTest::qWait(200);  // what the set-up changed may still come in
    changed.clear();

    // Another program moves a display: the signal comes once the list shows it.
    std::optional<QRect> seen;
    const QMetaObject::Connection watch = QObject::connect(mover.get(), &DisplayMover::displaysChanged, mover.get(), [&] {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        seen = bounds(side);
    });
    ASSERT_TRUE(xserver().xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--pos"),
                                  QStringLiteral("1920x200")})
                    .ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QRect(1920, 200, 1280, 800); }, kPatienceMs));

    // And so does our own move.
    changed.clear();
    ASSERT_TRUE(move(side, QPointF(-1280, 0)).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QRect(-1280, 0, 1280, 800); }, kPatienceMs));
    EXPECT_GE(changed.count(), 1);
    QObject::disconnect(watch);
}

}  // namespace
