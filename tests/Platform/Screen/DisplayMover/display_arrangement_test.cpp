// The arithmetic of a drop: snapping, the shift to non-negative coordinates and the fit check;
// closing the gaps that displays taken away leave; desktops put back after an outside change;
// and, over generated layouts, that a drop never leaves a display apart or overlapping.

#include "Platform/Screen/DisplayMover/DisplayArrangement.h"
#include "support/GeometryPrinters.h"
#include "support/OneArrangement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>

using namespace qm;

namespace {

// Display ids that the cases use: the primary, a second screen and a desktop.
constexpr std::uint32_t kMain = 10, kSide = 11, kDesk = 12;

// Keeps the input order, so results compare index by index with expected rects.
std::vector<QRect> rectsOf(const std::vector<ArrangedDisplay>& displays)
{
    std::vector<QRect> rects;
    for (const ArrangedDisplay& d : displays)
        rects.push_back(d.rect);
    return rects;
}

// Whether the displays form one arrangement wherever it lies: no overlaps, each sharing an edge
// with the rest.
bool joined(const std::vector<ArrangedDisplay>& displays)
{
    // Moves the rects so their bounding box starts at (0,0) before the check; a layout that sits
    // at negative coordinates is judged the same as its shifted copy.
    std::vector<QRect> rects = rectsOf(displays);
    QRect whole;
    for (QRect r : rects)
        whole |= r;
    for (QRect& r : rects)
        r.translate(-whole.topLeft());
    return test::formsOneArrangement(rects);
}

// Used only in failure messages: each rect printed in input order, separated by spaces.
std::string describe(const std::vector<ArrangedDisplay>& displays)
{
    std::ostringstream out;
    for (const ArrangedDisplay& d : displays) {
        PrintTo(d.rect, &out);
        out << " ";
    }
    return out.str();
}

// The test X server's usual pair: a 1920x1080 primary and a 1280x800 display right of it.
std::vector<ArrangedDisplay> pair()
{
    return {{kMain, QRect(0, 0, 1920, 1080), true}, {kSide, QRect(1920, 0, 1280, 800), false}};
}

struct SnapCase {
    const char* name;
    QRect rect;
    std::vector<QRect> others;
    QPoint expected;
};

// gtest uses this operator to print the case name when a parameterized case fails.
std::ostream& operator<<(std::ostream& out, const SnapCase& c) { return out << c.name; }

class SnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapTest, LandsBesideAnEdgeWithoutOverlap)
{
    const SnapCase& c = GetParam();
    // snappedOrigin returns only the new top-left; the size of c.rect stays as it is.
    EXPECT_EQ(snappedOrigin(c.rect, c.others), c.expected);
}

// A 1920x1080 display at the origin; most snap cases measure against its edges.
const QRect kA(0, 0, 1920, 1080);

// The cases show that touching needs at least one pixel of shared edge. For "far away",
// (1920,1079) leaves rows 1079 and kA's last row in common. For the overlap at (1500,50), the
// moves are 420 right, 850 up, 1030 down and 2780 left, so right wins. With a third display at x
// 1920, right is taken, and above at y -800 (900 away) beats below at 1080 (980 away). For an
// exact overlap, up and down are both 1080 away, and above is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapTest,
    ::testing::Values(
        SnapCase{"touching right edge is kept", QRect(1920, 300, 1280, 800), {kA}, QPoint(1920, 300)},
        SnapCase{"touching bottom edge is kept", QRect(-500, 1080, 1280, 800), {kA}, QPoint(-500, 1080)},
        SnapCase{"gap to the right closes", QRect(2100, 100, 1280, 800), {kA}, QPoint(1920, 100)},
        SnapCase{"gap below closes", QRect(200, 1300, 1280, 800), {kA}, QPoint(200, 1080)},
        SnapCase{"overlap is pushed out the nearest way", QRect(1500, 50, 1280, 800), {kA}, QPoint(1920, 50)},
        SnapCase{"overlap near the top goes above", QRect(300, -700, 1280, 800), {kA}, QPoint(300, -800)},
        SnapCase{"far away slides along to share an edge", QRect(5000, 4000, 1280, 800), {kA}, QPoint(1920, 1079)},
        SnapCase{"only a corner in common is not touching", QRect(1920, 1080, 1280, 800), {kA}, QPoint(1920, 1079)},
        SnapCase{"a place taken by a third display is skipped", QRect(1800, 100, 1280, 800),
                 {kA, QRect(1920, 0, 1280, 1080)}, QPoint(1800, -800)},
        SnapCase{"right over another display: beside it", QRect(0, 0, 1920, 1080), {kA}, QPoint(0, -1080)},
        SnapCase{"no other display: stays", QRect(777, -3, 100, 100), {}, QPoint(777, -3)}));

struct DropCase {
    const char* name;
    std::vector<ArrangedDisplay> displays;
    std::uint32_t moved;
    QPointF origin;
    ScreenLimits limits;
    // The order of `expected` is also the order in which the result's ids and primary flags are
    // checked.
    std::vector<QRect> expected;  // in the order of `displays`
    QSize screen;
};

std::ostream& operator<<(std::ostream& out, const DropCase& c) { return out << c.name; }

class DropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTest, PlacesEveryDisplay)
{
    const DropCase& c = GetParam();
    // The origin is a QPointF, and arrangeDrop rounds it to whole pixels, as the "halves round
    // away from zero" case shows.
    const Result<Arrangement> arranged = arrangeDrop(c.displays, c.moved, c.origin, c.limits);
    ASSERT_TRUE(arranged.ok()) << arranged.error().text.toStdString();
    ASSERT_EQ(arranged.value().displays.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(arranged.value().displays[i].id, c.displays[i].id);
        EXPECT_EQ(arranged.value().displays[i].primary, c.displays[i].primary);
        EXPECT_EQ(arranged.value().displays[i].rect, c.expected[i]) << "display " << i;
    }
    // The screen is the size of the whole shifted layout, unless a minimum in the limits is
    // larger.
    EXPECT_EQ(arranged.value().screen, c.screen);
}

std::vector<ArrangedDisplay> withDesktop()
{
    std::vector<ArrangedDisplay> displays = pair();
    displays.push_back({kDesk, QRect(3200, 0, 1280, 720), false});
    return displays;
}

// Drops at negative coordinates shift the whole layout. For the side display at (-1280,0),
// everything moves right by 1280: the main display goes to x 1280, the side to 0, and the screen
// is 3200x1080. In the rounding case, (1919.5,-100.5) becomes (1920,-101). The shift of 101 then
// puts the main display at y 101, and the height is 101+1080=1181. In "right of the desktop", the
// desktop closes up to x 1920, and the dropped display ends at 3200 beside it, not at 4480.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropTest,
    ::testing::Values(
        DropCase{"left of the primary shifts everything right", pair(), kSide, QPointF(-1280, 0), {},
                 {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 800)}, QSize(3200, 1080)},
        DropCase{"above the primary shifts everything down", pair(), kSide, QPointF(100, -800), {},
                 {QRect(0, 800, 1920, 1080), QRect(100, 0, 1280, 800)}, QSize(1920, 1880)},
        DropCase{"the primary moved right of the other", pair(), kMain, QPointF(3200, 0), {},
                 {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 800)}, QSize(3200, 1080)},
        DropCase{"an overlapping drop snaps", pair(), kSide, QPointF(1500, 50), {},
                 {QRect(0, 0, 1920, 1080), QRect(1920, 50, 1280, 800)}, QSize(3200, 1080)},
        DropCase{"halves round away from zero", pair(), kSide, QPointF(1919.5, -100.5), {},
                 {QRect(0, 101, 1920, 1080), QRect(1920, 0, 1280, 800)}, QSize(3200, 1181)},
        // The desktop sat right of the display that moved: it closes up, on every side of the drop.
        DropCase{"left of the primary: the desktop closes up", withDesktop(), kSide, QPointF(-1280, 0), {},
                 {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 800), QRect(3200, 0, 1280, 720)},
                 QSize(4480, 1080)},
        DropCase{"above the primary: the desktop closes up", withDesktop(), kSide, QPointF(100, -800), {},
                 {QRect(0, 800, 1920, 1080), QRect(100, 0, 1280, 800), QRect(1920, 800, 1280, 720)},
                 QSize(3200, 1880)},
        DropCase{"below the primary: the desktop closes up", withDesktop(), kSide, QPointF(0, 1080), {},
                 {QRect(0, 0, 1920, 1080), QRect(0, 1080, 1280, 800), QRect(1920, 0, 1280, 720)},
                 QSize(3200, 1880)},
        DropCase{"right of the desktop: the primary joins the row", withDesktop(), kSide, QPointF(4480, 0), {},
                 {QRect(0, 0, 1920, 1080), QRect(3200, 0, 1280, 800), QRect(1920, 0, 1280, 720)},
                 QSize(4480, 1080)},
        DropCase{"a desktop that still touches stays where it is", withDesktop(), kDesk, QPointF(0, 1080), {},
                 {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800), QRect(0, 1080, 1280, 720)},
                 QSize(3200, 1800)},
        DropCase{"a layout that does not start at 0 is shifted there", {{kMain, QRect(500, 200, 1920, 1080), true}},
                 kMain, QPointF(0, 0), {}, {QRect(0, 0, 1920, 1080)}, QSize(1920, 1080)},
        DropCase{"the screen is at least the minimum", {{kMain, QRect(0, 0, 40, 30), true}}, kMain, QPointF(0, 0),
                 ScreenLimits{QSize(64, 64), QSize(32767, 32767)}, {QRect(0, 0, 40, 30)}, QSize(64, 64)},
        DropCase{"without a primary the origin is in the frame itself",
                 {{kMain, QRect(0, 0, 1920, 1080), false}, {kSide, QRect(1920, 0, 1280, 800), false}}, kSide,
                 QPointF(0, 1080), {}, {QRect(0, 0, 1920, 1080), QRect(0, 1080, 1280, 800)}, QSize(1920, 1880)},
        DropCase{"just fits the maximum", pair(), kSide, QPointF(-1280, 0),
                 ScreenLimits{QSize(1, 1), QSize(3200, 1080)}, {QRect(1280, 0, 1920, 1080), QRect(0, 0, 1280, 800)},
                 QSize(3200, 1080)}));

// Every refusal starts from pair(). Only the moved id, the drop origin and the limits vary.
struct RefusalCase {
    const char* name;
    std::uint32_t moved;
    QPointF origin;
    ScreenLimits limits;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ChangesNothing)
{
    const RefusalCase& c = GetParam();
    const Result<Arrangement> arranged = arrangeDrop(pair(), c.moved, c.origin, c.limits);
    // A refusal carries error text, and no arrangement is given back.
    ASSERT_FALSE(arranged.ok());
    EXPECT_FALSE(arranged.error().text.isEmpty());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Coordinates must round into the signed 16-bit range -32768..32767; 32767.5 rounds away from zero
// to 32768, which is outside it. The size limits are off by one: the layout needs 3200 wide and
// 1880 tall, but the maximum allows 3199 and 1879.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(RefusalCase{"40000 is beyond 16 bits", kSide, QPointF(40000, 0), {}},
                      RefusalCase{"-40000 is beyond 16 bits", kSide, QPointF(0, -40000), {}},
                      RefusalCase{"32767.5 rounds out of range", kSide, QPointF(32767.5, 0), {}},
                      RefusalCase{"not a number", kSide, QPointF(kNaN, 0), {}},
                      RefusalCase{"infinite", kSide, QPointF(0, -kInfinity), {}},
                      RefusalCase{"an unknown display", 99, QPointF(0, 0), {}},
                      RefusalCase{"wider than the screen can be", kSide, QPointF(-1280, 0),
                                  ScreenLimits{QSize(1, 1), QSize(3199, 4000)}},
                      RefusalCase{"taller than the screen can be", kSide, QPointF(0, 1080),
                                  ScreenLimits{QSize(1, 1), QSize(4000, 1879)}}));

TEST(DropTest, TheEdgesOfTheRangeAreAccepted)
{
    // Snapping brings the display back beside the other one; the point is that nothing refuses.
    for (QPointF origin : {QPointF(32767, 0), QPointF(-32768, 0), QPointF(-32768.4, 32767.4)}) {
        const Result<Arrangement> arranged = arrangeDrop(pair(), kSide, origin, {});
        EXPECT_TRUE(arranged.ok()) << origin.x() << "," << origin.y();
    }
}

TEST(CloseGapsTest, GroupsLeftApartMoveBesideWhatStays)
{
    struct Case {
        const char* name;
        std::vector<ArrangedDisplay> displays;
        std::vector<std::uint32_t> fixed;
        std::vector<QRect> expected;
    };
    // Displays given without a primary value are not primary here.
    const ArrangedDisplay main{kMain, kA, true};
    // In the first case, the desktops start 1280 past the primary's right edge at 1920. Both move
    // left by 1280 and keep their row: 3200 becomes 1920, and 3840 becomes 2560.
    const Case cases[] = {
        {"two desktops right of a removed one close up as a row",
         {main, {kSide, QRect(3200, 0, 640, 360)}, {kDesk, QRect(3840, 0, 1280, 720)}},
         {kMain},
         {kA, QRect(1920, 0, 640, 360), QRect(2560, 0, 1280, 720)}},
        {"a desktop that still touches the screen stays",
         {main, {kSide, QRect(1920, 0, 640, 360)}},
         {kMain},
         {kA, QRect(1920, 0, 640, 360)}},
        {"with nothing fixed nothing moves",
         {main, {kSide, QRect(3200, 0, 640, 360)}},
         {},
         {kA, QRect(3200, 0, 640, 360)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rectsOf(closeGaps(c.displays, c.fixed)), c.expected) << c.name;
    }
}

// The drop that once left displays apart: the group of C and D snapped by its bounding box,
// which touched the primary only through the empty notch left of D.
TEST(DropTest, AGroupLeftBehindJoinsAlongAnEdgeNotThroughANotch)
{
    constexpr std::uint32_t kC = 13, kD = 14;
    // The desktop that moves leaves C and D apart from the primary. D's left edge at 2400 lies
    // inside the area the moved display used to fill, below the primary's right half.
    const std::vector<ArrangedDisplay> displays = {{kMain, QRect(0, 0, 1920, 1080), true},
                                                   {kDesk, QRect(1920, 0, 1280, 800), false},
                                                   {kC, QRect(3200, 0, 1920, 1200), false},
                                                   {kD, QRect(2400, 1200, 1280, 800), false}};
    const Result<Arrangement> arranged = arrangeDrop(displays, kDesk, QPointF(0, 1080), {});
    ASSERT_TRUE(arranged.ok());
    EXPECT_TRUE(joined(arranged.value().displays)) << describe(arranged.value().displays);
    // The dropped display stays where it was dropped, below the primary; the primary does not move.
    const QPoint primary = arranged.value().displays[0].rect.topLeft();
    EXPECT_EQ(arranged.value().displays[1].rect, QRect(primary + QPoint(0, 1080), QSize(1280, 800)));
}

// Over generated layouts of 4 to 9 displays (at most eight desktops besides the screens), one
// connected arrangement without overlaps, every drop anywhere leaves one again, with every
// display its own size. And where the displays after the first few are our desktops, thrown
// anywhere by an outside change, one settle puts them back into one arrangement with the
// screens, which stay, never at negative coordinates, and a second settle changes nothing.
TEST(DropTest, EveryDropOnAGeneratedLayoutLeavesOneConnectedArrangement)
{
    const QSize sizes[] = {{1920, 1080}, {1280, 800}, {1280, 720}, {1920, 1200}, {640, 360},
                           {960, 540},   {585, 1266}, {1266, 585}, {820, 1180},  {2560, 1440}};
    // A fixed seed gives the same layouts and drops on every run, so a failure can be reproduced.
    std::mt19937 random(20261215);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    int refused = 0, drops = 0;
    for (int count = 4; count <= 9; ++count) {
        for (int round = 0; round < 2000; ++round) {
            // Display ids are 100 plus the index. The first display is the primary at the origin,
            // with one of the first four sizes.
            std::vector<ArrangedDisplay> displays{{100, QRect(QPoint(0, 0), sizes[pick(0, 3)]), true}};
            while (int(displays.size()) < count) {
                // Near a display already there, then snapped beside an edge.
                const QRect near = displays[std::size_t(pick(0, int(displays.size()) - 1))].rect;
                const QSize size = sizes[pick(0, 9)];
                // The new display is placed up to 3000 pixels from the centre of an existing one
                // and then snapped beside an edge. This is why each generated layout should
                // already be joined.
                QRect rect(near.center() + QPoint(pick(-3000, 3000), pick(-3000, 3000)), size);
                std::vector<QRect> others;
                for (const ArrangedDisplay& d : displays)
                    others.push_back(d.rect);
                rect.moveTopLeft(snappedOrigin(rect, others));
                displays.push_back({std::uint32_t(100 + displays.size()), rect, false});
            }
            ASSERT_TRUE(joined(displays)) << "generated " << describe(displays);
            const std::size_t moved = std::size_t(pick(0, count - 1));
            // Drop origins fall well beyond the generated layouts on every side, and all stay
            // inside the 16-bit range.
            const QPointF origin(pick(-8000, 12000), pick(-6000, 8000));
            const Result<Arrangement> arranged = arrangeDrop(displays, displays[moved].id, origin, {});
            ++drops;
            if (!arranged) {
                ++refused;
                continue;
            }
            const std::vector<ArrangedDisplay>& after = arranged.value().displays;
            ASSERT_TRUE(joined(after)) << "before " << describe(displays) << "display " << moved << " dropped at ("
                                           << origin.x() << ", " << origin.y() << "), after " << describe(after);
            // arrangeDrop keeps the input order, so sizes compare index by index.
            for (std::size_t i = 0; i < after.size(); ++i)
                ASSERT_EQ(after[i].rect.size(), displays[i].rect.size());

            // The screens (joined among themselves, since each was placed beside one before it)
            // at their root places; the desktops thrown anywhere on the root.
            const int screens = pick(1, count - 1);
            QRect screenBounds;
            for (int i = 0; i < screens; ++i)
                screenBounds |= displays[std::size_t(i)].rect;
            std::vector<ArrangedDisplay> thrown = displays;
            std::vector<std::uint32_t> desktops;
            for (std::size_t i = 0; i < thrown.size(); ++i) {
                // Every display is moved so the screens' bounding box starts at (0,0). The
                // desktops are then given random places in the positive quadrant.
                thrown[i].rect.translate(-screenBounds.topLeft());
                if (int(i) >= screens) {
                    thrown[i].rect.moveTopLeft(QPoint(pick(0, 10000), pick(0, 7000)));
                    desktops.push_back(thrown[i].id);
                }
            }
            const std::vector<ArrangedDisplay> settled = settleLoose(thrown, desktops);
            ASSERT_TRUE(joined(settled)) << "thrown " << describe(thrown) << "settled " << describe(settled);
            for (std::size_t i = 0; i < settled.size(); ++i) {
                ASSERT_EQ(settled[i].rect.size(), thrown[i].rect.size());
                ASSERT_GE(settled[i].rect.x(), 0) << describe(settled);
                ASSERT_GE(settled[i].rect.y(), 0) << describe(settled);
                // Only the desktops may move: the first `screens` entries must come out exactly as
                // they went in.
                if (int(i) < screens)
                    ASSERT_EQ(settled[i].rect, thrown[i].rect) << "a screen moved";
            }
            // Settling an already settled layout must give the same rects.
            ASSERT_EQ(rectsOf(settleLoose(settled, desktops)), rectsOf(settled)) << "a second settle moved "
                                                                                  << describe(settled);
        }
    }
    // Refusals are only for arrangements the screen cannot hold: rare with these sizes.
    EXPECT_LT(refused, drops / 100);
}

// Desktops put back after the screens changed from outside: inside the root's quadrant, beside
// the others, overlapping none; the screens themselves stay.
TEST(SettleLooseTest, DesktopsRejoinTheScreensAfterAnOutsideChange)
{
    struct Case {
        const char* name;
        std::vector<ArrangedDisplay> displays;
        std::vector<std::uint32_t> loose;
        std::vector<QRect> expected;
    };
    constexpr std::uint32_t kOther = 13, kNew = 14;
    const ArrangedDisplay main{kMain, kA, true};
    // In "never above the origin", the desktop at y 100 overlaps the new screen, which spans y
    // 0..1080. Above would be y -620, a move of 720. Below would be y 1080, a move of 980. Above
    // is nearer but negative, so below is expected. kOther is left out of `loose` in the last
    // case, so it stays apart at x 3200.
    const Case cases[] = {
        {"the screen between went off: the desktop closes up",
         {main, {kDesk, QRect(3200, 212, 1280, 720)}},
         {kDesk},
         {kA, QRect(1920, 212, 1280, 720)}},
        {"a screen came on over the desktop: it moves to the nearest free edge",
         {main, {kSide, QRect(1920, 0, 1280, 800)}, {kNew, QRect(3200, 0, 1920, 1080)}, {kDesk, QRect(3200, 0, 1280, 720)}},
         {kDesk},
         {kA, QRect(1920, 0, 1280, 800), QRect(3200, 0, 1920, 1080), QRect(3200, 1080, 1280, 720)}},
        {"never above the origin, even where that is nearest",
         {main, {kNew, QRect(1920, 0, 1920, 1080)}, {kDesk, QRect(1920, 100, 1280, 720)}},
         {kDesk},
         {kA, QRect(1920, 0, 1920, 1080), QRect(1920, 1080, 1280, 720)}},
        {"two desktops in a row apart: they close up together",
         {main, {kDesk, QRect(3200, 0, 1280, 720)}, {kOther, QRect(4480, 0, 640, 360)}},
         {kDesk, kOther},
         {kA, QRect(1920, 0, 1280, 720), QRect(3200, 0, 640, 360)}},
        {"a desktop already in place stays",
         {main, {kDesk, QRect(1920, 300, 1280, 720)}},
         {kDesk},
         {kA, QRect(1920, 300, 1280, 720)}},
        {"another program's desktop is not ours to move",
         {main, {kOther, QRect(3200, 0, 640, 360)}, {kDesk, QRect(1920, 0, 1280, 720)}},
         {kDesk},
         {kA, QRect(3200, 0, 640, 360), QRect(1920, 0, 1280, 720)}},
    };
    for (const Case& c : cases) {
        // settleLoose moves only the ids in `loose`. The others are kept exactly, even when they
        // are apart.
        const std::vector<ArrangedDisplay> settled = settleLoose(c.displays, c.loose);
        EXPECT_EQ(rectsOf(settled), c.expected) << c.name << ": " << describe(settled);
    }
}

}  // namespace
