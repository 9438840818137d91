// The arrangement map: its layout, clicks and drags, and the rounding of a dropped origin.

#include "App/ArrangementMap/ArrangementMap.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Marks/MarkBoard.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

// A map over fixed displays that writes down what it asks of its owner.
struct MapHarness {
    // Handed to the map as its clock, so tests step its animations by hand.
    ManualClock clock;
    // Returned by value on each call of `source.displays`, so a test that edits this vector
    // changes what the map draws next.
    std::vector<CaptureDisplay> displays;
    QList<std::uint8_t> marking;  // the slots shown on every tile
    // What `source.selection` reports; tests also set it directly, as if the owner changed the
    // selection without a click.
    std::optional<std::uint32_t> selection;
    // Every id the map passed to `select`, in order.
    std::vector<std::uint32_t> selected;
    // Each origin handed to `onMove`, with its display id.
    std::vector<std::pair<std::uint32_t, QPointF>> moved;
    std::unique_ptr<ArrangementMap> map;

    // The map's callbacks capture `this` and read the fields above; `map` is declared last, so it
    // is destroyed first, while those fields still exist.
    explicit MapHarness(std::vector<CaptureDisplay> list, int width) : displays(std::move(list))
    {
        ArrangementMap::Source source;
        source.displays = [this] { return displays; };
        // An id not in the list has no bounds.
        source.bounds = [this](std::uint32_t id) -> std::optional<QRect> {
            for (const CaptureDisplay& d : displays)
                if (d.id == id)
                    return d.bounds;
            return std::nullopt;
        };
        source.title = [](const CaptureDisplay& d) { return QStringLiteral("Screen %1").arg(d.id); };
        source.subtitle = [](const CaptureDisplay&) { return std::optional<QString>(QStringLiteral("1 watching")); };
        source.viewerCount = [](const CaptureDisplay&) { return 0; };
        source.marking = [this](const CaptureDisplay&) { return marking; };
        source.selection = [this] { return selection; };
        source.select = [this](std::uint32_t id) {
            selection = id;
            selected.push_back(id);
        };
        source.onMove = [this](std::uint32_t id, QPointF origin) { moved.push_back({id, origin}); };
        source.clock = &clock;
        map = std::make_unique<ArrangementMap>(std::move(source));
        // The given width, and the height the map asks for; with width 500 and `kTenth` the tests
        // expect a scale of 0.1.
        map->resize(width, map->sizeHint().height());
        map->show();
    }

    // The tile must exist, since the optional is dereferenced.
    QPoint centre(std::uint32_t id) const { return map->tileRect(id)->center().toPoint(); }

    // The colour the map shows at `point` now.
    QColor colourAt(QPoint point) const { return map->grab().toImage().pixelColor(point); }

    // Presses at `from`, moves by `by` in a few steps, and lets go there.
    void drag(QPoint from, QPoint by)
    {
        // Four moves, each a quarter of `by` further on, so the map sees a gradual drag rather
        // than one jump.
        QTest::mousePress(map.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(map.get(), from + by * step / 4);
        // Released exactly at `from + by`, whatever the rounding of the steps.
        QTest::mouseRelease(map.get(), Qt::LeftButton, {}, from + by);
    }
};

}  // namespace

// Each case: the union of the displays, the scale that fits it in the canvas, and the offset that
// centres it.
TEST(ArrangementLayout, LayoutTable)
{
    struct Case {
        const char* what;
        std::vector<QRect> displays;
        QSizeF canvas;
        QRectF bounds;
        double scale;
        QSizeF offset;
    };
    // One display: scale 168/1080 ≈ 0.1556 draws it about 298.7 wide, so it is centred with (400 −
    // 298.7)/2 ≈ 50.7 on each side and no vertical offset.
    const Case cases[] = {
        {"no displays: nothing to scale, centred in the canvas", {}, {400, 168}, QRectF(), 1, {200, 84}},
        {"one display fits the height", {QRect(0, 0, 1920, 1080)}, {400, 168}, QRectF(0, 0, 1920, 1080), 168.0 / 1080,
         {(400 - 1920 * 168.0 / 1080) / 2, 0}},
        {"two side by side are bound by the width",
         {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)},
         {400, 168},
         QRectF(0, 0, 3840, 1080),
         400.0 / 3840,
         {0, 27.75}},
        {"a display left of the main one",
         {QRect(0, 0, 1920, 1080), QRect(-1280, 200, 1280, 800)},
         {480, 168},
         QRectF(-1280, 0, 3200, 1080),
         480.0 / 3200,
         {0, (168 - 1080 * 480.0 / 3200) / 2}},
    };
    // Bounds must match exactly; scale and offset only to within 1e-9.
    for (const Case& c : cases) {
        const ArrangementLayout layout = ArrangementLayout::make(c.displays, c.canvas);
        EXPECT_EQ(layout.bounds, c.bounds) << c.what;
        EXPECT_NEAR(layout.scale, c.scale, 1e-9) << c.what;
        EXPECT_NEAR(layout.offset.width(), c.offset.width(), 1e-9) << c.what;
        EXPECT_NEAR(layout.offset.height(), c.offset.height(), 1e-9) << c.what;
    }
    // The two side by side: the union is drawn 400 by 112.5 and the second tile starts half-way.
    const ArrangementLayout two = ArrangementLayout::make({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}, {400, 168});
    // Two side by side: scale 400/3840 puts the second at 1920 × 0.1042 = 200 and makes it 112.5
    // high, leaving (168 − 112.5)/2 = 27.75 above.
    EXPECT_NEAR(two.tile(QRect(1920, 0, 1920, 1080)).left(), 200, 1e-9);
    EXPECT_NEAR(two.tile(QRect(1920, 0, 1920, 1080)).height(), 112.5, 1e-9);
}

TEST(ArrangementLayout, SmallTilesKeepTheirMinimumSizeFromTheirTopLeft)
{
    // The union is 4160 by 2160, so the scale is min(400/4160, 168/2160) ≈ 0.0778; the small
    // display would be about 25 by 16 and is held at 52 by 34, anchored at its scaled top-left.
    const ArrangementLayout layout =
        ArrangementLayout::make({QRect(0, 0, 3840, 2160), QRect(3840, 0, 320, 200)}, {400, 168});
    const QRectF small = layout.tile(QRect(3840, 0, 320, 200));
    EXPECT_NEAR(small.left(), 3840 * layout.scale + layout.offset.width(), 1e-9);
    EXPECT_NEAR(small.top(), layout.offset.height(), 1e-9);
    EXPECT_EQ(small.size(), QSizeF(52, 34));
}

TEST(ArrangementLayout, DroppedOriginsAreWholePointsAndWildOnesMoveNothing)
{
    // The display's origin plus the pointer's movement divided by the scale: (50, −20) / 0.1 =
    // (500, −200), so (1920, 0) becomes (2420, −200).
    EXPECT_EQ(ArrangementLayout::dropOrigin(QRect(1920, 0, 1920, 1080), {50, -20}, 0.1), QPointF(2420, -200));
    struct Case {
        QPointF origin;
        std::optional<QPoint> whole;
    };
    // Halves round away from zero; NaN, infinity and 3e9, past the range of an int, give no origin
    // at all.
    const Case cases[] = {
        {{100.5, -100.5}, QPoint(101, -101)},
        {{2420, -200}, QPoint(2420, -200)},
        {{0.49, -0.49}, QPoint(0, 0)},
        {{std::nan(""), 0}, std::nullopt},
        {{INFINITY, 0}, std::nullopt},
        {{0, 3e9}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeOrigin(c.origin), c.whole) << c.origin.x() << "," << c.origin.y();
}

// Two displays whose union is 1680 points high: a 168-point canvas draws them at scale 0.1.
const std::vector<CaptureDisplay> kTenth = {{1, QRect(0, 0, 1920, 1680)}, {2, QRect(1920, 0, 1920, 1080)}};

// A (3, 4) move is 5 points long and is taken as a click: the tile is selected, nothing moves, and
// no drag remains.
TEST(ArrangementMap, AFivePointMoveIsAClickThatMovesNothing)
{
    MapHarness h(kTenth, 500);
    // Asserted first, since the distances below assume a scale of 0.1.
    ASSERT_NEAR(h.map->layout().scale, 0.1, 1e-9);
    h.drag(h.centre(2), QPoint(3, 4));
    EXPECT_EQ(h.selected, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(h.moved.empty());
    EXPECT_EQ(h.map->dragging(), std::nullopt);
}

TEST(ArrangementMap, ADragAtATenthMovesTenTimesTheDistance)
{
    MapHarness h(kTenth, 500);
    const QRectF before = *h.map->tileRect(2);
    const QPoint from = h.centre(2);
    QTest::mousePress(h.map.get(), Qt::LeftButton, {}, from);
    // Mid-drag, the tile is drawn moved exactly by the pointer's (25, −10).
    QTest::mouseMove(h.map.get(), from + QPoint(25, -10));
    // While dragging, the tile follows the pointer above the others and is the selection.
    EXPECT_EQ(h.map->dragging(), 2u);
    EXPECT_EQ(h.selection, 2u);
    EXPECT_EQ(*h.map->tileRect(2), before.translated(25, -10));
    QTest::mouseMove(h.map.get(), from + QPoint(50, -20));
    QTest::mouseRelease(h.map.get(), Qt::LeftButton, {}, from + QPoint(50, -20));
    ASSERT_EQ(h.moved.size(), 1u);
    EXPECT_EQ(h.moved[0].first, 2u);
    // The release at (50, −20) gives the same (2420, −200) as the `dropOrigin` example above.
    EXPECT_NEAR(h.moved[0].second.x(), 2420, 1e-6);
    EXPECT_NEAR(h.moved[0].second.y(), -200, 1e-6);
    // Back at rest, drawn where the displays are.
    EXPECT_EQ(h.map->dragging(), std::nullopt);
    // The harness's `onMove` changes no display, so the tile goes back to where it was.
    EXPECT_EQ(*h.map->tileRect(2), before);
}

TEST(ArrangementMap, PressingOutsideEveryTileDoesNothing)
{
    MapHarness h(kTenth, 500);
    // (3, 3) lies outside every tile, so the whole drag selects and moves nothing.
    h.drag(QPoint(3, 3), QPoint(40, 40));
    EXPECT_TRUE(h.selected.empty());
    EXPECT_TRUE(h.moved.empty());
}

TEST(ArrangementMap, TheMapDrawsWhatTheDisplaysAreNow)
{
    MapHarness h(kTenth, 500);
    const QRectF before = *h.map->tileRect(2);
    // 600 points down at scale 0.1 is 60 on the map, seen with no call to the map in between.
    h.displays[1].bounds.moveTo(1920, 600);  // someone moved it
    EXPECT_EQ(*h.map->tileRect(2), before.translated(0, 60));
}

namespace {

// Red, green and blue only; alpha isn't compared.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(ArrangementMap, ANewSelectionEasesTheTileIntoItsColours)
{
    test::ScopedAppearance light("light");
    MapHarness h(kTenth, 500);
    const QRectF tile = *h.map->tileRect(2);
    // Twelve points in from the left edge and six up from the bottom edge.
    const QPoint inside(int(tile.left()) + 12, int(tile.bottom()) - 6);  // clear of text and dots
    EXPECT_TRUE(near(h.colourAt(inside), Cockpit::surface.color()));
    h.selection = 2;
    // No time has passed yet, so the picture is still the old colour while the map reports that it
    // is animating.
    EXPECT_TRUE(near(h.colourAt(inside), Cockpit::surface.color()));  // the start of the change
    EXPECT_TRUE(h.map->isAnimating());
    // Half the selection time shows a colour between the two; the second half ends on the accent
    // and the animation stops.
    h.clock.advance(ArrangementMap::selectionSeconds / 2);
    const QColor halfway = h.colourAt(inside);
    EXPECT_FALSE(near(halfway, Cockpit::surface.color()));
    EXPECT_FALSE(near(halfway, Cockpit::accent.color()));
    h.clock.advance(ArrangementMap::selectionSeconds / 2);
    EXPECT_TRUE(near(h.colourAt(inside), Cockpit::accent.color()));
    EXPECT_FALSE(h.map->isAnimating());
}

TEST(ArrangementMap, DotsComeAndGoOnASpring)
{
    test::ScopedAppearance light("light");
    MapHarness h(kTenth, 500);
    const QRectF tile = *h.map->tileRect(2);
    // The last dot's centre: the top trailing corner, inside the 5-point padding.
    const QPoint dot(int(tile.right() - 5 - 3.5), int(tile.top() + 5 + 3.5));
    const QColor fill = h.colourAt(dot);
    h.marking = {2};
    EXPECT_TRUE(near(h.colourAt(dot), fill));  // not grown yet
    EXPECT_TRUE(h.map->isAnimating());
    // One second lets the spring settle; the tolerance is 6 because the dot is drawn smoothed.
    h.clock.advance(1.0);
    EXPECT_TRUE(near(h.colourAt(dot), MarkBoard::color(2), 6));
    EXPECT_FALSE(h.map->isAnimating());
    h.marking = {};
    h.map->update();
    // 0.03 s after the slot is removed, the dot is still partly there.
    h.clock.advance(0.03);
    EXPECT_FALSE(near(h.colourAt(dot), fill));  // still on its way out
    h.clock.advance(1.0);
    EXPECT_TRUE(near(h.colourAt(dot), fill));
    EXPECT_FALSE(h.map->isAnimating());
}
