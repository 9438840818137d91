#include "App/Marks/MarkLayer.h"
#include "support/RegionPixels.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace qm;
using Packet::Mark;

namespace {

// The layer painted into a transparent image of 200 x 100 points through a painter in
// bottom-left coordinates, as the video view gives its overlay.
QImage grab(const MarkLayer& layer)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, image.height());
    painter.scale(1, -1);
    layer.paint(painter, image.size());
    return image;
}

// The picture sits at (20, 10) from the image's bottom left, 160 x 80: in the image's own
// top-left terms it spans (20, 10) to (180, 90) as well.
const QRectF picture(20, 10, 160, 80);

// A larger picture filling a 960 x 540 view, painted as the video view paints its overlay.
const QSize viewSize(960, 540);
const QRectF view(QPointF(0, 0), QSizeF(viewSize));

QImage paintInto(const MarkLayer& layer, std::size_t budget = std::numeric_limits<std::size_t>::max())
{
    QImage image(viewSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, image.height());
    painter.scale(1, -1);
    layer.paint(painter, image.size(), budget);
    return image;
}

// The layer painted into an image of `points` at `ratio` device pixels to a point, through a
// painter in bottom-left coordinates.
QImage paintSized(const MarkLayer& layer, QSizeF points, double ratio, std::size_t budget)
{
    QImage image((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, points.height());
    painter.scale(1, -1);
    layer.paint(painter, points, budget);
    return image;
}

using qm::test::pixelsIn;

// Slot 0 points (first, so lowest); slots 1 to 7 draw strokes of 1,500 points that cross the
// whole picture again and again, each point up to a tenth of it from the one before; slot 7's
// stroke stays open, its pointer moved off (so its next draw starts a new stroke there).
void fillAcross(MarkBoard& board)
{
    board.apply(0, Mark::point, 0.5, 0.5);
    for (int slot = 1; slot <= 7; ++slot) {
        for (int i = 0; i < 1500; ++i)
            board.apply(std::uint8_t(slot), Mark::draw, 0.5 + 0.48 * std::sin(i * 0.155 + slot),
                        0.5 + 0.48 * std::sin(i * 0.097 + 2 * slot));
        if (slot < 7)
            board.apply(std::uint8_t(slot), Mark::lift, 0, 0);
    }
    board.apply(7, Mark::point, 0.9, 0.9);
    board.apply(7, Mark::draw, 0.9, 0.9);
}

::testing::AssertionResult isColour(const QImage& image, int x, int y, const QColor& want)
{
    const QColor got = image.pixelColor(x, y);
    const int tolerance = 2;
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance && got.alpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.name(QColor::HexArgb).toStdString()
                                         << ", not " << want.name(QColor::HexArgb).toStdString();
}

}  // namespace

TEST(MarkLayer, StrokesAndDotsLandWhereTheyBelongInTheSlotsColour)
{
    MarkBoard board;
    board.apply(1, Mark::draw, 0.5, 0.1);   // a horizontal line 8 points below the picture's top
    board.apply(1, Mark::draw, 0.9, 0.1);
    board.apply(1, Mark::lift, 0, 0);
    board.apply(2, Mark::draw, 0, 0);       // one point: a dot at the picture's top left
    board.apply(2, Mark::lift, 0, 0);
    board.apply(3, Mark::point, 0.25, 0.75);

    MarkLayer layer;
    layer.sync(board, picture, true);
    EXPECT_EQ(layer.strokeCount(), 2u);
    EXPECT_EQ(layer.pointerCount(), 1u);
    const QImage image = grab(layer);

    EXPECT_TRUE(isColour(image, 130, 18, MarkBoard::color(1)));
    EXPECT_EQ(image.pixelColor(130, 82).alpha(), 0);  // not mirrored to the bottom
    EXPECT_EQ(image.pixelColor(130, 30).alpha(), 0);
    EXPECT_TRUE(isColour(image, 20, 10, MarkBoard::color(2)));
    EXPECT_TRUE(isColour(image, 60, 70, MarkBoard::color(3)));  // the dot's centre
    const QColor ring = image.pixelColor(60 + 8, 70);           // its white rim
    EXPECT_GT(ring.red(), 200);
    EXPECT_GT(ring.green(), 200);
    EXPECT_GT(ring.blue(), 200);
    EXPECT_EQ(image.pixelColor(60 + 14, 70).alpha(), 0);      // beyond rim and shadow

    // Unflipped, normalized y counts up from the rectangle's bottom.
    MarkLayer upright;
    upright.sync(board, picture, false);
    EXPECT_TRUE(isColour(grab(upright), 60, 30, MarkBoard::color(3)));
}

TEST(MarkLayer, NewerMarksLieAboveOlderOnesAndGoneMarksDisappear)
{
    MarkBoard board;
    board.apply(3, Mark::point, 0.25, 0.75);
    MarkLayer layer;
    layer.sync(board, picture, true);

    board.apply(5, Mark::draw, 0.1, 0.75);  // a later stroke right through the dot
    board.apply(5, Mark::draw, 0.4, 0.75);
    layer.sync(board, picture, true);
    EXPECT_TRUE(isColour(grab(layer), 60, 70, MarkBoard::color(5)));

    board.apply(3, Mark::point, 0.3, 0.75);  // a pointer that moves keeps its place below
    layer.sync(board, picture, true);
    EXPECT_TRUE(isColour(grab(layer), 68, 70, MarkBoard::color(5)));
    EXPECT_TRUE(isColour(grab(layer), 68, 64, MarkBoard::color(3)));

    board.apply(5, Mark::clear, 0, 0);
    board.apply(3, Mark::lift, 0, 0);
    layer.sync(board, picture, true);
    EXPECT_EQ(layer.strokeCount(), 0u);
    EXPECT_EQ(layer.pointerCount(), 0u);
    const QImage empty = grab(layer);
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            ASSERT_EQ(empty.pixelColor(x, y).alpha(), 0) << x << ", " << y;
}

TEST(MarkLayer, RedrawingOnlyAboveAChangeGivesTheSameImageAsDrawingAll)
{
    // One layer keeps its drawing between changes; the other draws everything every time
    // (painting at another size first throws its drawing away).
    MarkBoard board;
    MarkLayer kept;
    MarkLayer whole;
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 150; ++step) {
        const int marks = 1 + static_cast<int>(next(3));
        for (int i = 0; i < marks; ++i) {
            const auto slot = static_cast<std::uint8_t>(next(4));
            const auto kind = static_cast<Mark>(next(10) < 7 ? 1 : next(4));
            board.apply(slot, kind, next(1000) / 999.0, next(1000) / 999.0);
        }
        kept.sync(board, picture, true);
        whole.sync(board, picture, true);
        QImage scrap(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter scrapPainter(&scrap);
        whole.paint(scrapPainter, scrap.size());
        ASSERT_EQ(grab(kept), grab(whole)) << "step " << step;
    }
}

TEST(MarkLayer, AGrowingStrokeSyncedPieceByPieceMatchesOneSyncedAtOnceAlsoAcrossAResize)
{
    // The kept layer maps only what a stroke gained since its last sync; the reference is moved
    // to another rectangle and back before each sync, so it maps every point every time. A new
    // rectangle or flip must map the kept points again.
    MarkBoard board;
    MarkLayer kept;
    MarkLayer reference;
    const QRectF other(0, 0, 200, 100);
    for (int step = 0; step < 60; ++step) {
        board.apply(std::uint8_t(step % 3 == 0 ? 1 : 0), Mark::draw, (step % 20) / 20.0, (step % 7) / 7.0);
        if (step % 25 == 24)
            board.apply(0, Mark::lift, 0, 0);
        const QRectF rect = step < 30 ? picture : other;
        const bool flipped = step < 45;
        kept.sync(board, rect, flipped);
        reference.sync(board, QRectF(0, 0, 1, 1), flipped);
        reference.sync(board, rect, flipped);
        ASSERT_EQ(grab(kept), grab(reference)) << "step " << step;
    }
}

TEST(MarkLayer, APaintRedrawsOnlyThePixelsThatChangedAmongStrokesAcrossThePicture)
{
    // A pointer that appeared first lies lowest; seven strokes of 1,500 points cross the whole
    // picture again and again above it, the last still being drawn. Each move of the dot redraws
    // where it was and where it is; each new segment of the open stroke, even one from corner to
    // corner (whose bounds are the picture), a band along it with the slot's dot at both ends; a
    // burst of changes between two paints their own places, not their bounds. And the kept image
    // stays what drawing everything afresh gives: the reference is synced alike (so its marks
    // have the same order) but draws everything at each look (painting at another size first
    // throws its drawing away).
    MarkBoard board;
    fillAcross(board);
    MarkLayer layer;
    MarkLayer reference;
    const auto sync = [&] {
        layer.sync(board, view, true);
        reference.sync(board, view, true);
    };
    const auto drawnAfresh = [&] {
        QImage scrap(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter scrapPainter(&scrap);
        reference.paint(scrapPainter, scrap.size());
        return paintInto(reference);
    };
    sync();
    paintInto(layer);

    const QRegion allPixels(QRect(QPoint(0, 0), viewSize));
    // The board arrived whole, so the open stroke went into the base with the others: its first
    // new point takes it out again, once, and the base is drawn afresh where it reached.
    board.apply(7, Mark::draw, 0.9, 0.9);
    sync();
    ASSERT_EQ(paintInto(layer), drawnAfresh());
    const double dotReach = MarkLayer::dotDiameter / 2 + 5;
    // Where a dot at normalized `p` may draw, in the image's pixels (origin top left).
    const auto dotAt = [&](QPointF p) {
        const QPointF centre(p.x() * view.width(), p.y() * view.height());
        return QRegion(QRectF(centre, centre).adjusted(-dotReach, -dotReach, dotReach, dotReach).toAlignedRect());
    };

    QPointF dot(0.5, 0.5);
    QPointF tail(0.9, 0.9);
    const QPointF corners[] = {{0.02, 0.03}, {0.97, 0.96}, {0.03, 0.95}, {0.96, 0.04}};
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(step);
        const QPointF moved(0.2 + 0.02 * step, 0.5 + 0.3 * std::sin(step * 0.7));
        board.apply(0, Mark::point, moved.x(), moved.y());
        sync();
        paintInto(layer);
        EXPECT_FALSE(layer.redrawn().isEmpty());
        EXPECT_TRUE((layer.redrawn() - dotAt(dot) - dotAt(moved)).isEmpty());
        dot = moved;

        if (step % 3 != 2)
            continue;
        // A segment corner to corner, and the slot's dot that moves along with it.
        const QPointF next = corners[(step / 3) % 4];
        board.apply(7, Mark::draw, next.x(), next.y());
        sync();
        const QImage kept = paintInto(layer);
        const QRegion ends = dotAt(tail) + dotAt(next);
        const double length = std::hypot((next.x() - tail.x()) * view.width(), (next.y() - tail.y()) * view.height());
        // The band: the line and its shadow reach 4.5 points to either side; with what a paint
        // rounds out to whole pixels along the way it stays within 40 points all told.
        EXPECT_LE(pixelsIn(layer.redrawn() - ends), length * 40);
        EXPECT_LE(pixelsIn(layer.redrawn()), pixelsIn(allPixels) / 8);
        tail = next;
        if (step % 12 == 11) {
            ASSERT_EQ(kept, drawnAfresh());
        }
    }

    // Between two paints every drawing slot starts ten short strokes and the pointer moves ten
    // times, all over the picture (over 200 places): the paint redraws those places, each a few
    // hundred pixels, far from the whole picture that their bounds cover.
    QRegion changed = dotAt(dot) + dotAt(tail);
    for (int i = 0; i < 10; ++i) {
        for (int slot = 1; slot <= 7; ++slot) {
            const QPointF p(0.1 + 0.8 * ((i * 7 + slot * 3) % 31) / 31.0, 0.1 + 0.8 * ((i * 5 + slot) % 29) / 29.0);
            board.apply(std::uint8_t(slot), Mark::point, p.x(), p.y());  // the next draw starts a stroke
            board.apply(std::uint8_t(slot), Mark::draw, p.x(), p.y());
            board.apply(std::uint8_t(slot), Mark::draw, p.x() + 0.01, p.y() + 0.01);
            changed += dotAt(p) + dotAt(p + QPointF(0.01, 0.01));
        }
        const QPointF p(0.05 + 0.9 * (i % 11) / 11.0, 0.05 + 0.9 * (i % 7) / 7.0);
        board.apply(0, Mark::point, p.x(), p.y());
        changed += dotAt(p);
    }
    sync();
    const QImage kept = paintInto(layer);
    EXPECT_TRUE((layer.redrawn() - changed).isEmpty());
    EXPECT_LE(pixelsIn(layer.redrawn()), pixelsIn(allPixels) / 2);
    EXPECT_EQ(kept, drawnAfresh());
}

TEST(MarkLayer, APaintOnABudgetDrawsPieceByPieceAndEndsAsDrawingEverythingAtOnce)
{
    // Strokes across the whole picture: with a budget the first paint draws only part of it,
    // the next ones carry on where it stopped (also while a dot keeps moving and a stroke keeps
    // growing across the picture), and once settled the kept image is exactly what one
    // unbudgeted paint gives.
    MarkBoard board;
    fillAcross(board);
    MarkLayer budgeted;
    budgeted.sync(board, view, true);
    constexpr std::size_t budget = 2'000'000;

    int paints = 0;
    QRegion drawn;
    for (; !budgeted.settled() && paints < 1000; ++paints) {
        if (paints % 3 == 2 && paints < 30) {
            board.apply(0, Mark::point, 0.1 + 0.001 * paints, 0.1);
            board.apply(7, Mark::draw, (paints % 2) ? 0.95 : 0.05, 0.05 + 0.009 * paints);
            budgeted.sync(board, view, true);
        }
        paintInto(budgeted, budget);
        if (paints == 0) {
            EXPECT_FALSE(budgeted.settled()) << "the whole board fit one paint's budget";
        }
        drawn += budgeted.redrawn();
    }
    EXPECT_TRUE(budgeted.settled());
    EXPECT_GT(paints, 3);
    EXPECT_EQ(drawn, QRegion(QRect(QPoint(0, 0), viewSize)));

    MarkLayer atOnce;
    atOnce.sync(board, view, true);
    EXPECT_EQ(paintInto(budgeted, budget), paintInto(atOnce));
}

TEST(MarkLayer, ALayerWithNoMarksIsSettledSoNothingAsksForMorePaints)
{
    // The viewer's overlay asks for another paint while the layer is not settled: with no marks
    // (before any, or once cleared) that would repaint the picture at the display rate for nothing.
    MarkBoard board;
    MarkLayer layer;
    layer.sync(board, picture, true);
    grab(layer);
    EXPECT_TRUE(layer.settled());

    board.apply(1, Mark::draw, 0.2, 0.2);
    board.apply(1, Mark::draw, 0.8, 0.8);
    layer.sync(board, picture, true);
    EXPECT_FALSE(layer.settled());
    grab(layer);
    EXPECT_TRUE(layer.settled());

    board.removeAll();
    layer.sync(board, picture, true);
    grab(layer);
    EXPECT_TRUE(layer.settled());
    const QImage empty = grab(layer);
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            ASSERT_EQ(empty.pixelColor(x, y).alpha(), 0) << x << ", " << y;
}

namespace {

// A full board (120 strokes of 80 points, each crossing the picture again and again) with slot 0
// pointing and slots 1 to 7 each drawing one more stroke, open; returns where each drawing slot's
// pen is, in normalized coordinates.
std::vector<QPointF> fillBoardFull(MarkBoard& board)
{
    board.apply(0, Mark::point, 0.5, 0.5);
    std::vector<QPointF> pens(8);
    int drawn = 0;
    const auto stroke = [&](int slot) {
        for (int i = 0; i < 80; ++i, ++drawn) {
            const double t = drawn * 0.155;
            pens[slot] = QPointF(0.5 + 0.48 * std::sin(t + slot), 0.5 + 0.48 * std::sin(t * 0.62 + 2 * slot));
            board.apply(std::uint8_t(slot), Mark::draw, pens[slot].x(), pens[slot].y());
        }
    };
    for (int i = 0; board.strokes().size() < MarkBoard::maxStrokes - 7; ++i) {
        stroke(1 + i % 7);
        board.apply(std::uint8_t(1 + i % 7), Mark::lift, 0, 0);
    }
    for (int slot = 1; slot <= 7; ++slot)
        stroke(slot);
    return pens;
}

}  // namespace

TEST(MarkLayer, OnAFullBoardEveryMarkIsDrawnWithinAFewPaintsAndTheImageEndsAsDrawingAllAtOnce)
{
    // Frames on a manual clock: every frame, or every second or third, brings a mark (a pointer
    // move or a new segment across the picture), or every frame eight of them; every frame one
    // paint on the viewer's budget. However finely the waiting pixels are cut by then, each mark
    // must be drawn within two paints (three at eight a frame), counting the paint that first sees
    // it; and once the stream stops the kept image is exactly what one unbudgeted paint of the
    // same board gives.
    constexpr std::size_t budget = MarkLayer::paintBudget;  // the viewer's overlay
    struct Pace {
        int framesPerMark;
        int marksPerFrame;
        int frames;
        int boundPaints;
    };
    for (const Pace pace : {Pace{1, 1, 240, 2}, Pace{2, 1, 240, 2}, Pace{3, 1, 240, 2}, Pace{1, 8, 120, 3}}) {
        const int boundPaints = pace.boundPaints;
        SCOPED_TRACE(pace.framesPerMark);
        SCOPED_TRACE(pace.marksPerFrame);
        MarkBoard board;
        std::vector<QPointF> pens = fillBoardFull(board);
        MarkLayer layer;
        layer.sync(board, view, true);
        for (int i = 0; i < 1000 && (i == 0 || !layer.settled()); ++i)
            paintInto(layer, budget);
        ASSERT_TRUE(layer.settled());

        struct Waiting {
            int mark;
            int paints;
            std::vector<QRect> along;  // pixels along what the mark changed, top left
        };
        std::vector<Waiting> waiting;
        const auto at = [](QPointF p) { return QPointF(p.x() * viewSize.width(), p.y() * viewSize.height()); };
        int mark = 0;
        int mostPaints = 0;
        for (int frame = 0; frame < pace.frames; ++frame) {
            for (int k = 0; k < pace.marksPerFrame && frame % pace.framesPerMark == 0; ++k) {
                const int slot = mark % 8;
                std::vector<QRect> along;
                if (slot == 0) {
                    const QPointF p(0.5 + 0.3 * std::cos(mark * 0.05), 0.5 + 0.3 * std::sin(mark * 0.05));
                    board.apply(0, Mark::point, p.x(), p.y());
                    along.push_back(QRectF(at(p) - QPointF(3, 3), at(p) + QPointF(3, 3)).toAlignedRect());
                } else {
                    const QPointF from = pens[slot];
                    const double t = mark * 0.155;
                    pens[slot] = QPointF(0.5 + 0.48 * std::sin(t + slot), 0.5 + 0.48 * std::sin(t * 0.62 + 2 * slot));
                    board.apply(std::uint8_t(slot), Mark::draw, pens[slot].x(), pens[slot].y());
                    // Small squares along the segment's middle, where its own line is drawn.
                    const int steps = 1 + static_cast<int>(QLineF(at(from), at(pens[slot])).length() / 6);
                    for (int k = 0; k <= steps; ++k) {
                        const QPointF p = at(from) + (at(pens[slot]) - at(from)) * (static_cast<double>(k) / steps);
                        along.push_back(QRectF(p - QPointF(1, 1), p + QPointF(1, 1)).toAlignedRect());
                    }
                }
                waiting.push_back(Waiting{mark++, 0, std::move(along)});
            }
            layer.sync(board, view, true);
            paintInto(layer, budget);
            const QRegion unshown = layer.unshown();
            std::erase_if(waiting, [&](Waiting& w) {
                ++w.paints;
                for (const QRect& r : w.along)
                    if (unshown.intersects(r))
                        return false;
                mostPaints = std::max(mostPaints, w.paints);
                return true;
            });
            for (const Waiting& w : waiting)
                ASSERT_LE(w.paints, boundPaints) << "mark " << w.mark << " still waits at frame " << frame;
        }
        EXPECT_LE(mostPaints, boundPaints);

        for (int i = 0; i < 1000 && !layer.settled(); ++i)
            paintInto(layer, budget);
        ASSERT_TRUE(layer.settled());
        MarkLayer atOnce;
        atOnce.sync(board, view, true);
        EXPECT_EQ(paintInto(layer, budget), paintInto(atOnce));
    }
}

TEST(MarkLayer, ManyPeopleDrawingAtOnceOnADenseScreenEndsAsDrawingAllAtOnce)
{
    // Ten slots draw at once, more than keep drawings of their own, lifting and starting again
    // now and then; a pointer moves; the view has two pixels to a point and paints on a small
    // budget. Whenever the layer has caught up, its image is exactly what drawing everything
    // afresh gives: the reference is synced alike (so its marks have the same order) but
    // painting it at another size first throws its drawing away.
    const QSizeF points(320, 180);
    const QRectF rect(QPointF(0, 0), points);
    const auto paintDense = [&](const MarkLayer& layer, std::size_t budget) {
        return paintSized(layer, points, 2, budget);
    };
    MarkBoard board;
    MarkLayer kept;
    MarkLayer reference;
    int checked = 0;
    for (int step = 0; step < 90; ++step) {
        for (int slot = 1; slot <= 10; ++slot) {
            const double t = step * 0.3 + slot;
            const Mark kind = (step + slot) % 23 == 0 ? Mark::lift : Mark::draw;
            board.apply(std::uint8_t(slot), kind, 0.5 + 0.45 * std::sin(t), 0.5 + 0.45 * std::cos(t * 0.7));
        }
        board.apply(0, Mark::point, 0.5 + 0.4 * std::sin(step * 0.2), 0.5);
        kept.sync(board, rect, true);
        reference.sync(board, rect, true);
        paintDense(kept, 1'000'000);
        if (step % 30 != 29)
            continue;
        for (int i = 0; i < 5000 && !kept.settled(); ++i)
            paintDense(kept, 1'000'000);
        ASSERT_TRUE(kept.settled());
        QImage scrap(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter scrapPainter(&scrap);
        reference.paint(scrapPainter, scrap.size());
        ASSERT_EQ(paintDense(kept, 1'000'000), paintDense(reference, std::numeric_limits<std::size_t>::max()))
            << "step " << step;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

namespace {

// A zig-zag of 600 points from corner to corner, every segment across the picture, still drawn
// on; and three strokes across it again and again, done.
void fillZigZag(MarkBoard& board)
{
    for (int slot = 1; slot <= 3; ++slot) {
        for (int i = 0; i < 200; ++i)
            board.apply(std::uint8_t(slot), Mark::draw, 0.5 + 0.48 * std::sin(i * 0.9 + slot),
                        0.5 + 0.48 * std::sin(i * 0.57 + 2 * slot));
        board.apply(std::uint8_t(slot), Mark::lift, 0, 0);
    }
    for (int i = 0; i < 600; ++i)
        board.apply(0, Mark::draw, i % 2 == 0 ? 0.02 : 0.98, 0.02 + 0.96 * i / 599);
}

// The layer painted into an image of `viewSize` points at `ratio` device pixels to a point.
QImage paintAt(const MarkLayer& layer, double ratio, std::size_t budget)
{
    return paintSized(layer, QSizeF(viewSize), ratio, budget);
}

}  // namespace

TEST(MarkLayer, OnABudgetEveryPaintStaysWithinItAndTheSettledImageIsExactAtEveryPixelRatio)
{
    // A board that arrives at once, then its open zig-zag ends and goes into the base, at whole
    // and fractional pixel ratios: no paint spends more than its budget and a few small batches
    // past it (each pass draws one a paint), however long the strokes (a stroke laid into the
    // base whole would cost many budgets), and once settled the image is exactly what one
    // unbudgeted paint gives, at every ratio (cells and shadows are cleared, faded and laid down
    // in whole device pixels).
    struct Case {
        double ratio;
    };
    for (const Case c : {Case{1}, Case{1.25}, Case{1.5}, Case{2}}) {
        SCOPED_TRACE(c.ratio);
        MarkBoard board;
        fillZigZag(board);
        MarkLayer budgeted;
        const std::size_t budget = MarkLayer::paintBudget;
        std::size_t most = 0;
        const auto settle = [&] {
            budgeted.sync(board, view, true);
            int paints = 0;
            for (; paints < 5000 && (paints == 0 || !budgeted.settled()); ++paints) {
                paintAt(budgeted, c.ratio, budget);
                most = std::max(most, budgeted.spent());
            }
            return paints;
        };
        EXPECT_GT(settle(), 1) << "the whole board fit one paint";
        ASSERT_TRUE(budgeted.settled());
        board.apply(0, Mark::lift, 0, 0);
        settle();
        ASSERT_TRUE(budgeted.settled());
        EXPECT_LE(most, 3 * budget);

        MarkLayer atOnce;
        atOnce.sync(board, view, true);
        const QImage kept = paintAt(budgeted, c.ratio, budget);
        const QImage fresh = paintAt(atOnce, c.ratio, std::numeric_limits<std::size_t>::max());
        int differing = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x)
                differing += kept.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST(MarkLayer, AFewMarksShowInTheFirstPaintsWhenTheViewChangesSize)
{
    // A resize redraws the whole picture, but memory is made real (and charged) only where a mark
    // is drawn: pixels that are clear already are not cleared again, so a dot and a short stroke
    // settle within a few paints on the viewer's budget, at every size (made real whole, the
    // picture's own memory would take four budgets and more at two pixels a point).
    MarkBoard board;
    board.apply(0, Mark::point, 0.1, 0.9);
    for (int i = 0; i < 20; ++i)
        board.apply(1, Mark::draw, 0.6 + 0.01 * i, 0.3);
    MarkLayer layer;
    layer.sync(board, view, true);
    for (const double ratio : {1.0, 2.0, 1.25, 2.0}) {
        SCOPED_TRACE(ratio);
        int paints = 0;
        for (; paints < 100 && (paints == 0 || !layer.settled()); ++paints)
            paintAt(layer, ratio, MarkLayer::paintBudget);
        EXPECT_LE(paints, 3);
    }
}

TEST(MarkLayer, AStrokeLaidIntoTheBaseOverManyPaintsStaysShownWhileMarksMoveOverIt)
{
    // A finished stroke across the whole picture goes into the base a strip at a time on a small
    // budget, while a dot sweeps over it every paint, so the picture is drawn afresh over parts
    // already laid and parts not yet laid: at every ratio, once settled, the image is exactly
    // what one unbudgeted paint of the same board gives.
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        MarkBoard board;
        for (int i = 0; i < 300; ++i)
            board.apply(1, Mark::draw, i % 2 == 0 ? 0.05 : 0.95, 0.05 + 0.9 * i / 299.0);
        board.apply(0, Mark::point, 0.5, 0.5);
        MarkLayer layer;
        layer.sync(board, view, true);
        for (int i = 0; i < 5000 && (i == 0 || !layer.settled()); ++i)
            paintAt(layer, ratio, 1'000'000);  // drawn while still open: in a drawing of its own
        board.apply(1, Mark::lift, 0, 0);
        for (int frame = 0; frame < 100; ++frame) {
            board.apply(0, Mark::point, 0.5 + 0.45 * std::sin(frame * 0.21), 0.5 + 0.45 * std::sin(frame * 0.13));
            layer.sync(board, view, true);
            paintAt(layer, ratio, 1'000'000);
        }
        for (int i = 0; i < 5000 && !layer.settled(); ++i)
            paintAt(layer, ratio, 1'000'000);
        ASSERT_TRUE(layer.settled());
        MarkLayer atOnce;
        atOnce.sync(board, view, true);
        EXPECT_EQ(paintAt(layer, ratio, 1'000'000), paintAt(atOnce, ratio, std::numeric_limits<std::size_t>::max()));
    }
}

namespace {

// Boards at the board's caps: 120 strokes of 1,500 points, the last of each of the eight slots
// still drawn on. Zig-zags from corner to corner (every segment across the picture, each stroke a
// little apart from the one before), or fast scribbles (steps of about a fifth of the picture).
void fillAtCaps(MarkBoard& board, bool zigZags)
{
    std::uint32_t seed = 99;
    const auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int s = 0; s < 120; ++s) {
        const auto slot = std::uint8_t(s % 8);
        QPointF p(random(), random());
        for (int i = 0; i < 1500; ++i) {
            if (zigZags) {
                const double inset = 0.02 + 0.0001 * s;
                board.apply(slot, Mark::draw, i % 2 == 0 ? inset : 1 - inset, inset + (1 - 2 * inset) * i / 1499);
                continue;
            }
            board.apply(slot, Mark::draw, p.x(), p.y());
            const double angle = random() * 6.2832;
            p = QPointF(std::clamp(p.x() + 0.2 * std::cos(angle), 0.0, 1.0),
                        std::clamp(p.y() + 0.2 * std::sin(angle), 0.0, 1.0));
        }
        if (s + 8 < 120)
            board.apply(slot, Mark::lift, 0, 0);
    }
}

}  // namespace

TEST(MarkLayer, OnBoardsAtTheCapsEveryPaintDoesABoundedAmountOfWorkAndTheLayoutARunASegmentAtMost)
{
    // Where a hundred strokes cross every cell, the least a paint must draw (a piece of a tile
    // once cost hundreds of budgets) shrinks to what fits, down to a single cell and a slice of
    // the strokes crossing it; live batches are sized alike. And the layout keeps a long segment
    // whole: at most one run a segment, however far it reaches (pieces of 48 points each once
    // made a board of zig-zags hundreds of megabytes).
    for (const bool zigZags : {true, false}) {
        SCOPED_TRACE(zigZags);
        MarkBoard board;
        fillAtCaps(board, zigZags);
        std::size_t segments = 0;
        for (const auto& stroke : board.strokes())
            segments += stroke.points.size() - 1;
        for (const double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            MarkLayer layer;
            layer.sync(board, view, true);
            EXPECT_LE(layer.laidOutRuns(), segments);
            std::size_t most = 0;
            for (int paint = 0; paint < 12; ++paint) {
                paintAt(layer, ratio, MarkLayer::paintBudget);
                most = std::max(most, layer.spent());
            }
            EXPECT_FALSE(layer.settled());
            EXPECT_LE(most, 3 * MarkLayer::paintBudget);
        }
    }
}

TEST(MarkLayer, CellsOfTheBaseDrawnASliceOfTheirStrokesAtATimeEndExactAsStrokesLeaveAndDotsMove)
{
    // Sixteen finished zig-zags crossing every cell of a small picture many times, on a budget
    // that one cell's strokes overrun: the base is drawn a slice of its strokes at a time over
    // several paints, while a stroke ends and goes into the base, a slot's strokes leave the board
    // and a dot moves; no paint spends much
    // more than its budget, and once settled the picture is exactly one unbudgeted paint's, at
    // whole and fractional ratios.
    const QSizeF points(120, 60);
    const QRectF rect(QPointF(0, 0), points);
    const auto paintSmall = [&](const MarkLayer& layer, double ratio, std::size_t budget) {
        return paintSized(layer, points, ratio, budget);
    };
    constexpr std::size_t budget = 80'000;
    for (const double ratio : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(ratio);
        MarkBoard board;
        for (int s = 0; s < 16; ++s) {
            const auto slot = std::uint8_t(1 + s % 4);
            for (int i = 0; i < 30; ++i)
                board.apply(slot, Mark::draw, i % 2 == 0 ? 0.02 + 0.01 * s : 0.98 - 0.01 * s, 0.02 + 0.96 * i / 29);
            board.apply(slot, Mark::lift, 0, 0);
        }
        for (int i = 0; i < 12; ++i)
            board.apply(5, Mark::draw, i % 2 == 0 ? 0.1 : 0.9, 0.1 + 0.07 * i);  // still drawn on
        board.apply(0, Mark::point, 0.3, 0.3);
        MarkLayer layer;
        layer.sync(board, rect, true);
        std::size_t most = 0;
        int paints = 0;
        for (; paints < 20000 && (paints == 0 || !layer.settled()); ++paints) {
            if (paints == 20)
                board.apply(5, Mark::lift, 0, 0);  // done: into the base while cells are drawn in slices
            if (paints == 40)
                board.removeSlot(2);
            if (paints >= 60 && paints < 90)
                board.apply(0, Mark::point, 0.3 + 0.01 * (paints - 60), 0.5);
            layer.sync(board, rect, true);
            paintSmall(layer, ratio, budget);
            most = std::max(most, layer.spent());
        }
        ASSERT_TRUE(layer.settled());
        EXPECT_GT(paints, 90);
        EXPECT_LE(most, 3 * budget);
        MarkLayer atOnce;
        atOnce.sync(board, rect, true);
        EXPECT_EQ(paintSmall(layer, ratio, budget), paintSmall(atOnce, ratio, std::numeric_limits<std::size_t>::max()));
    }
}

TEST(MarkLayer, StrokesHiddenUnderOthersLeaveEachPixelAsEveryStrokeLaidOverTheOnesBelowGives)
{
    // Dense zig-zags cover the lower strokes whole in most cells, so those are not drawn there;
    // a sparse stroke lies on top. The picture must be exactly each stroke painted alone, laid
    // over the ones below in order, on a budget and at once, at whole and fractional ratios.
    const QSizeF points(120, 60);
    const QRectF rect(QPointF(0, 0), points);
    MarkBoard board;
    board.apply(6, Mark::draw, 0.1, 0.9);  // lowest: hidden almost everywhere
    board.apply(6, Mark::draw, 0.9, 0.1);
    board.apply(6, Mark::lift, 0, 0);
    for (int s = 0; s < 6; ++s) {
        const auto slot = std::uint8_t(1 + s % 3);
        for (int i = 0; i < 40; ++i)
            board.apply(slot, Mark::draw, i % 2 == 0 ? 0.01 * s : 1 - 0.01 * s, 0.01 * s + (1 - 0.02 * s) * i / 39);
        board.apply(slot, Mark::lift, 0, 0);
    }
    board.apply(4, Mark::draw, 0.2, 0.2);  // sparse, on top
    board.apply(4, Mark::draw, 0.5, 0.7);
    board.apply(4, Mark::draw, 0.8, 0.3);
    board.apply(4, Mark::lift, 0, 0);

    for (const double ratio : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage expected((points * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter over(&expected);
            for (const MarkBoard::Stroke& stroke : board.strokes()) {
                MarkBoard alone;
                for (const QPointF& p : stroke.points)
                    alone.apply(stroke.slot, Mark::draw, p.x(), p.y());
                alone.apply(stroke.slot, Mark::lift, 0, 0);
                MarkLayer layer;
                layer.sync(alone, rect, true);
                QImage image = paintSized(layer, points, ratio, std::numeric_limits<std::size_t>::max());
                image.setDevicePixelRatio(1);
                over.drawImage(0, 0, image);
            }
        }
        expected.setDevicePixelRatio(ratio);
        for (const std::size_t budget : {std::size_t(200'000), std::numeric_limits<std::size_t>::max()}) {
            MarkLayer layer;
            layer.sync(board, rect, true);
            for (int paints = 0; paints < 5000 && (paints == 0 || !layer.settled()); ++paints)
                paintSized(layer, points, ratio, budget);
            ASSERT_TRUE(layer.settled());
            EXPECT_EQ(paintSized(layer, points, ratio, budget), expected) << "budget " << budget;
        }
    }
}

TEST(MarkLayer, OpenStrokesOfABoardArrivingWholeCostNoMoreThanFinishedOnesAndComeOutExactWhenDrawnOn)
{
    // Sixteen zig-zags from corner to corner, each hiding all below it: drawn whole, the open ones
    // cost what finished ones do (each once kept a drawing of its own, rendered whole however
    // hidden). Then on a board of scribbles whose eight open strokes people go on drawing (one of
    // them leaving at once), a stroke of the base comes out again as it gains points, and those
    // above it with it; every paint stays within its budget
    // and a few batches, what waits stays a few rectangles, and the settled image is exactly one
    // unbudgeted paint's.
    const auto zigZags = [](MarkBoard& board, bool open) {
        for (int s = 0; s < 16; ++s) {
            const auto slot = std::uint8_t(s % 8);
            const double inset = 0.02 + 0.001 * s;
            for (int i = 0; i < 300; ++i)
                board.apply(slot, Mark::draw, i % 2 == 0 ? inset : 1 - inset, inset + (1 - 2 * inset) * i / 299);
            if (!open || s < 8)
                board.apply(slot, Mark::lift, 0, 0);
        }
    };
    const auto unitsToSettle = [](const MarkBoard& board) {
        MarkLayer layer;
        layer.sync(board, view, true);
        std::size_t units = 0;
        for (int paint = 0; paint < 5000 && (paint == 0 || !layer.settled()); ++paint) {
            paintAt(layer, 1, MarkLayer::paintBudget);
            units += layer.spent();
        }
        EXPECT_TRUE(layer.settled());
        return units;
    };
    MarkBoard open;
    zigZags(open, true);
    MarkBoard finished;
    zigZags(finished, false);
    EXPECT_LE(unitsToSettle(open), unitsToSettle(finished) * 5 / 4);

    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        MarkBoard board;
        std::uint32_t seed = 5;
        const auto random = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        };
        std::vector<QPointF> pens(8);
        const auto step = [&](std::uint8_t slot) {
            QPointF& p = pens[slot];
            const double angle = random() * 6.2832;
            p = QPointF(std::clamp(p.x() + 0.2 * std::cos(angle), 0.0, 1.0), std::clamp(p.y() + 0.2 * std::sin(angle), 0.0, 1.0));
            board.apply(slot, Mark::draw, p.x(), p.y());
        };
        for (int s = 0; s < 40; ++s) {
            const auto slot = std::uint8_t(s % 8);
            pens[slot] = QPointF(random(), random());
            for (int i = 0; i < 150; ++i)
                step(slot);
            if (s + 8 < 40)
                board.apply(slot, Mark::lift, 0, 0);
        }
        MarkLayer budgeted;
        MarkLayer reference;  // synced alike, so its marks lie in the same order
        // A small budget, so that what people draw waits over many paints.
        const std::size_t budget = MarkLayer::paintBudget / 8;
        std::size_t most = 0;
        int mostRects = 0;
        const auto paint = [&] {
            budgeted.sync(board, view, true);
            reference.sync(board, view, true);
            paintAt(budgeted, ratio, budget);
            most = std::max(most, budgeted.spent());
            mostRects = std::max(mostRects, budgeted.waiting().rectCount());
        };
        for (int frame = 0; frame < 5000 && (frame == 0 || !budgeted.settled()); ++frame)
            paint();
        for (int frame = 0; frame < 40; ++frame) {
            for (std::uint8_t slot = 0; slot < 8; ++slot)
                step(slot);
            // Someone leaves as the strokes below theirs take them out of the base.
            if (frame == 0)
                board.removeSlot(7);
            paint();
        }
        for (int frame = 0; frame < 5000 && !budgeted.settled(); ++frame)
            paint();
        ASSERT_TRUE(budgeted.settled());
        EXPECT_LE(most, 3 * budget);
        EXPECT_LE(mostRects, 2000);
        EXPECT_EQ(paintAt(budgeted, ratio, budget),
                  paintAt(reference, ratio, std::numeric_limits<std::size_t>::max()));
    }
}

TEST(MarkLayer, AStrokeTakenOutOfTheBaseThatLeavesBeforeTheNextPaintIsGone)
{
    // A board arrives whole: a finished stroke in the middle, an open one on the left above it,
    // a finished one above that on the right, all drawn in the base. The open one gains a point,
    // which takes both upper ones out of the base, and the other person leaves in the same moment:
    // what the base held of the finished one goes too.
    MarkBoard board;
    board.apply(2, Mark::draw, 0.4, 0.5);
    board.apply(2, Mark::draw, 0.6, 0.5);
    board.apply(2, Mark::lift, 0, 0);
    board.apply(0, Mark::draw, 0.1, 0.2);
    board.apply(0, Mark::draw, 0.2, 0.8);
    board.apply(1, Mark::draw, 0.7, 0.2);
    board.apply(1, Mark::draw, 0.9, 0.8);
    board.apply(1, Mark::lift, 0, 0);
    MarkLayer layer;
    MarkLayer reference;
    const auto sync = [&] {
        layer.sync(board, view, true);
        reference.sync(board, view, true);
    };
    sync();
    paintInto(layer);
    board.apply(0, Mark::draw, 0.3, 0.5);
    board.removeSlot(1);
    sync();
    const QImage kept = paintInto(layer);
    QImage scrap(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter scrapPainter(&scrap);
    reference.paint(scrapPainter, scrap.size());
    EXPECT_EQ(kept, paintInto(reference));
}
