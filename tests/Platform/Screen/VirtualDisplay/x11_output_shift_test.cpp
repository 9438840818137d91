// Every real output stays where the user put it through the life of extended desktops, on the
// test X server with three outputs (DUMMY0 1280x720 primary, DUMMY1 2000x900 and DUMMY2
// 1920x1080 right of it): desktops dropped on the map left of, above, below and right of the
// primary, with no panning area of the user's, one on DUMMY1, one on DUMMY1 and DUMMY2, one and
// two desktops (and all eight at once left of the primary). While they exist no two monitors
// overlap, the screen is their bounding box and a window on each output moves exactly as far
// as its output (not at all where it stayed); once they are gone (removed, or after a kill by
// the watcher or the next start's sweep) `xrandr --verbose` shows every output's mode, place
// and panning exactly as before. The output that carries our pointer area switched off and on
// again while a desktop exists comes back where the user put it, and no area of ours is left.

#include "App/VirtualDisplay/QVVirtualDisplay.h"
#include "Platform/Screen/DisplayMover/X11DisplayMover.h"
#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"
#include "Platform/Screen/X11FrameSource.h"
#include "fixtures/ChildRun.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/AwaitTask.h"
#include "support/GeometryPrinters.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>

using namespace qm;

namespace {

constexpr int kPatienceMs = 20000;  // generous: sanitizers on a loaded machine
constexpr const char* kChildVariable = "QM_TEST_SHIFT_CHILD";
const QSize kDesktopPixels(1280, 720);  // 640x360 points
const QPointF kLeftOfPrimary(-640, 0);

// Each connected output's line and its panning, tracking and border lines, as `xrandr --verbose`
// prints them: mode, place and panning.
std::map<QString, QString> outputsOf(const QString& verbose)
{
    std::map<QString, QString> outputs;
    static const QRegularExpression head(QStringLiteral("^(\\S+) connected"));
    static const QRegularExpression area(QStringLiteral("^\\s+(Panning|Tracking|Border):"));
    QString current;
    for (const QString& line : verbose.split('\n')) {
        if (const QRegularExpressionMatch m = head.match(line); m.hasMatch()) {
            current = m.captured(1);
            outputs[current] = line;
        } else if (!line.startsWith(' ') && !line.startsWith('\t')) {
            current.clear();
        } else if (!current.isEmpty() && area.match(line).hasMatch()) {
            outputs[current] += '\n' + line.trimmed();
        }
    }
    return outputs;
}

class X11OutputShiftTest : public test::XServerTest {
protected:
    void SetUp() override
    {
        test::XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(arrange());
        source = std::make_unique<X11FrameSource>(xserver().display());
        system = std::make_shared<X11VirtualDisplays>(xserver().display(), *source);
        system->drain();  // the start-up sweep
        mover = std::make_unique<X11DisplayMover>(xserver().display(), *source);
    }
    void TearDown() override
    {
        mover.reset();
        system.reset();
        source.reset();
    }

    std::map<QString, QString> outputLines() { return outputsOf(xserver().xrandr({"--verbose"}).valueOr(QString())); }
    // Every output's, one after another: what must come back exactly.
    std::string outputs()
    {
        std::string all;
        for (const auto& [output, lines] : outputLines())
            all += lines.toStdString() + '\n';
        return all;
    }
    // DUMMY0 1280x720 primary at the origin, DUMMY1 2000x900 and DUMMY2 1920x1080 right of it.
    void arrange()
    {
        ASSERT_TRUE(xserver().reset().ok());
        ASSERT_TRUE(xserver().changeMode(0, {1280, 720}).ok());
        ASSERT_TRUE(xserver().enableOutput(1, {2000, 900}, {1280, 0}).ok());
        ASSERT_TRUE(xserver().enableOutput(2, {1920, 1080}, {3280, 0}).ok());
    }
    QSize screenSize()
    {
        const QString text = xserver().xrandr({}).valueOr(QString());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("current (\\d+) x (\\d+)")).match(text);
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }
    // The monitors as `xrandr --listmonitors` shows them, by name.
    std::map<QString, QRect> monitors()
    {
        std::map<QString, QRect> listed;
        const QString text = xserver().xrandr({QStringLiteral("--listmonitors")}).valueOr(QString());
        static const QRegularExpression line(
            QStringLiteral("^\\s*\\d+: [+*]*(.+?) (\\d+)/\\d+x(\\d+)/\\d+\\+(-?\\d+)\\+(-?\\d+)"),
            QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            listed[m.captured(1)] = QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                          m.captured(3).toInt());
        }
        return listed;
    }
    // A root child's place.
    QPoint windowAt(std::uint32_t window)
    {
        xcb_connection_t* c = xcb_connect(xserver().display().toLocal8Bit().constData(), nullptr);
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const QPoint at = g ? QPoint(g->x, g->y) : QPoint(-1, -1);
        std::free(g);
        xcb_disconnect(c);
        return at;
    }
    bool listed(std::uint32_t id) { return source->geometry()->bounds(id).has_value(); }

    // No two monitors overlap and the screen is their bounding box, from the origin.
    void expectOneScreen(const char* when)
    {
        const std::map<QString, QRect> all = monitors();
        QRect box;
        for (auto a = all.begin(); a != all.end(); ++a) {
            box |= a->second;
            for (auto b = std::next(a); b != all.end(); ++b)
                EXPECT_FALSE(a->second.intersects(b->second))
                    << when << ": " << a->first.toStdString() << " " << ::testing::PrintToString(a->second)
                    << " overlaps " << b->first.toStdString() << " " << ::testing::PrintToString(b->second);
        }
        EXPECT_EQ(box.topLeft(), QPoint(0, 0)) << when;
        EXPECT_EQ(screenSize(), box.size()) << when;
    }

    std::unique_ptr<X11FrameSource> source;
    std::shared_ptr<X11VirtualDisplays> system;
    std::unique_ptr<X11DisplayMover> mover;
};

struct Drop {
    const char* name;
    QPointF origin;  // global, from the primary's top left
};

struct UsersAreas {
    const char* name;
    std::vector<QStringList> xrandr;  // set before the first desktop
};

TEST_F(X11OutputShiftTest, DesktopsDroppedAnywhereLeaveEveryOutputAsTheUserHadIt)
{
    const Drop drops[] = {{"left of the primary", kLeftOfPrimary},
                          {"above the primary", QPointF(0, -360)},
                          {"below the primary", QPointF(0, 720)},
                          {"right of the primary", QPointF(1280, 100)}};
    const QStringList onDummy1{"--output", "DUMMY1", "--panning", "2000x900+1280+0"};
    const QStringList onDummy2{"--output", "DUMMY2", "--panning", "1920x1080+3280+0"};
    const UsersAreas areas[] = {{"no user's area", {}},
                                {"the user's area on DUMMY1", {onDummy1}},
                                {"the user's areas on DUMMY1 and DUMMY2", {onDummy1, onDummy2}}};
    struct Row {
        const Drop& drop;
        const UsersAreas& users;
        int desktops;
    };
    std::vector<Row> rows;
    for (const UsersAreas& users : areas)
        for (const Drop& drop : drops)
            for (int count : {1, 2})
                rows.push_back({drop, users, count});
    // At the cap: every desktop there can be, each dropped left of the primary.
    rows.push_back({drops[0], areas[2], VirtualDisplaySystem::kMaximum});

    // One window on each output.
    const QString outputOf[] = {QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("DUMMY2")};
    const QRect windowRects[] = {QRect(100, 100, 200, 100), QRect(1400, 100, 200, 100), QRect(3400, 100, 200, 100)};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.drop.name) + ", " + row.users.name + ", " + std::to_string(row.desktops));
        ASSERT_NO_FATAL_FAILURE(arrange());
        for (const QStringList& call : row.users.xrandr)
            ASSERT_TRUE(xserver().xrandr(call).ok());
        const std::string before = outputs();
        const QSize screenBefore = screenSize();
        std::vector<std::uint32_t> windows;
        std::vector<QPoint> windowsBefore;
        for (QRect rect : windowRects) {
            windows.push_back(xserver().showColor(rect, 0x00aa00));
            windowsBefore.push_back(windowAt(windows.back()));
        }

        std::vector<std::shared_ptr<QVVirtualDisplay>> desktops;
        for (int k = 0; k < row.desktops; ++k) {
            desktops.push_back(QVVirtualDisplay::displayWithName(system, QStringLiteral("Quillimarch %1").arg(k + 1),
                                                                 1280, 720, true, std::uint32_t(k)));
            ASSERT_TRUE(desktops.back());
            const std::uint32_t id = desktops.back()->displayID();
            ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
            system->drain();
            const std::map<QString, QRect> was = monitors();
            std::vector<QPoint> windowsWere;
            for (std::uint32_t w : windows)
                windowsWere.push_back(windowAt(w));
            const Result<QRect> moved = test::awaitTask(mover->move(id, row.drop.origin));
            ASSERT_TRUE(moved.ok()) << moved.error().text.toStdString();
            system->drain();
            expectOneScreen("after the drop");
            // A window moves exactly as far as its output: not at all where the output stayed.
            const std::map<QString, QRect> now = monitors();
            for (std::size_t w = 0; w < windows.size(); ++w)
                EXPECT_EQ(windowAt(windows[w]) - windowsWere[w], now.at(outputOf[w]).topLeft() - was.at(outputOf[w]).topLeft())
                    << "the window on " << outputOf[w].toStdString();
        }
        desktops.clear();
        system->drain();

        EXPECT_EQ(outputs(), before);
        EXPECT_EQ(screenSize(), screenBefore);
        for (std::size_t w = 0; w < windows.size(); ++w) {
            EXPECT_EQ(windowAt(windows[w]), windowsBefore[w]) << "the window on " << outputOf[w].toStdString();
            xserver().closeWindow(windows[w]);
        }
    }
}

// Calls from outside while a desktop exists. The output that carries our pointer area (the
// primary) switched off, then on again at a new place: it lands where it was put, and our area
// neither pulls it elsewhere nor comes back as the user's. An area with our borders that has no
// entry of ours on record (as one left on a CRTC switched off would be) is ours all the same.
// Once the desktop is gone no output pans.
TEST_F(X11OutputShiftTest, CallsFromOutsideLeaveNoAreaOfOursAndTheOutputsWhereTheyWerePut)
{
    struct Case {
        const char* name;
        std::vector<QStringList> calls;  // at a person's pace
        QRect dummy0;                    // where it is afterwards
    };
    const QStringList off{"--output", "DUMMY0", "--off"};
    const Case cases[] = {
        // Switching DUMMY0 off, xrandr itself moved the others left to the origin.
        {"the carrier off, then on beside another output",
         {off, {"--output", "DUMMY0", "--auto", "--right-of", "DUMMY2"}},
         QRect(3920, 0, 1920, 1080)},
        {"the carrier off, then on below the others in another mode",
         {off, {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x1080"}},
         QRect(0, 1080, 1920, 1080)},
        {"an area with our borders and no entry",
         {{"--output", "DUMMY1", "--panning", "2000x900+1280+0/5840x1080+0+0/-32767/-32767/-32767/-32767"}},
         QRect(0, 0, 1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(arrange());
        std::shared_ptr<QVVirtualDisplay> desktop =
            QVVirtualDisplay::displayWithName(system, QStringLiteral("Quillimarch 1"), 1280, 720, true, 0);
        ASSERT_TRUE(desktop);
        const std::uint32_t id = desktop->displayID();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        system->drain();
        ASSERT_TRUE(outputLines()[QStringLiteral("DUMMY0")].contains(QStringLiteral("Border:     -32767"))) << "ours";

        for (const QStringList& call : c.calls) {
            ASSERT_TRUE(xserver().xrandr(call).ok());
            // A person's next call comes later than our check of the change runs (generously
            // so: a loaded machine delays it).
            QTest::qWait(1000);
            system->drain();
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                system->drain();
                return monitors()[QStringLiteral("DUMMY0")] == c.dummy0;
            },
            kPatienceMs))
            << "DUMMY0 at " << ::testing::PrintToString(monitors()[QStringLiteral("DUMMY0")]);
        expectOneScreen("after the calls");

        desktop->invalidate();
        system->drain();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, kPatienceMs));
        for (const auto& [output, line] : outputLines())
            EXPECT_FALSE(line.contains(QStringLiteral("Panning"))) << line.toStdString();
        EXPECT_EQ(monitors()[QStringLiteral("DUMMY0")], c.dummy0);
    }
}

// Not a test of its own: the child of the next test, run as its own process.
TEST(X11OutputShiftChild, MakesADesktopLeftOfThePrimaryAndWaits)
{
    const QByteArray display = qgetenv(kChildVariable);
    if (display.isEmpty())
        GTEST_SKIP() << "only run as the child of the crash test";
    X11FrameSource source{QString::fromLocal8Bit(display)};
    auto system = std::make_shared<X11VirtualDisplays>(QString::fromLocal8Bit(display), source);
    X11DisplayMover mover(QString::fromLocal8Bit(display), source);
    std::shared_ptr<QVVirtualDisplay> desktop =
        QVVirtualDisplay::displayWithName(system, QStringLiteral("Crashing 1"), 1280, 720, true, 0);
    const bool moved = desktop && test::awaitTask(mover.move(desktop->displayID(), kLeftOfPrimary)).ok();
    test::sayAndWait(moved ? "placed: moved" : "placed: failed");
}

// A run killed with a desktop left of the primary: its watcher, or where the watcher was killed
// too the next start's sweep, puts every output back, the user's panning area with it.
TEST_F(X11OutputShiftTest, AfterAKillTheWatcherOrTheNextStartPutsEveryOutputBack)
{
    struct Case {
        const char* name;
        bool watcherKilled;
    };
    const Case cases[] = {{"by the watcher", false}, {"by the next start's sweep", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(arrange());
        ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--panning", "2000x900+1280+0"}).ok());
        const std::string before = outputs();
        const QSize screenBefore = screenSize();

        QProcess child;
        const QByteArray said =
            test::startChildRun(child, kChildVariable, xserver().display(),
                                QStringLiteral("X11OutputShiftChild.MakesADesktopLeftOfThePrimaryAndWaits"), "placed: ",
                                kPatienceMs);
        ASSERT_TRUE(said.contains("moved")) << said.toStdString();
        const std::uint32_t id = test::internAtom(xserver().display(), "Crashing 1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(id); }, kPatienceMs));
        ASSERT_NE(outputs(), before) << "the outputs did not move for the desktop";

        if (c.watcherKilled) {
            const std::vector<pid_t> watchers = test::childrenOf(pid_t(child.processId()));
            ASSERT_EQ(watchers.size(), 1u);
            ::kill(watchers.front(), SIGKILL);
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        if (c.watcherKilled) {
            QTest::qWait(300);
            ASSERT_TRUE(listed(id)) << "nobody removed it";
            auto next = std::make_shared<X11VirtualDisplays>(xserver().display(), *source);
            next->drain();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(id); }, kPatienceMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outputs() == before && screenSize() == screenBefore; }, kPatienceMs))
            << "now " << screenSize().width() << "x" << screenSize().height();
        EXPECT_EQ(outputs(), before);
    }
}

}  // namespace
