// The model of the root's children behind hiding our windows: what shows of ours as windows
// come, go, move, restack, take a shape and draw, with no server.

#include "Platform/Screen/RootStack.h"
#include "support/RegionPixels.h"

#include <gtest/gtest.h>

using namespace qm::x11;

namespace {

constexpr std::uint32_t kOurs = 1;
constexpr std::uint32_t kOther = 2;
const QRect kOurRect(100, 100, 400, 300);

// A root child as the list gives it: mapped.
StackedWindow listed(std::uint32_t window, QRect outer, std::optional<QRegion> shape = std::nullopt,
                     bool inputOnly = false)
{
    StackedWindow child;
    child.window = window;
    child.outer = outer;
    child.mapped = true;
    child.shape = std::move(shape);
    child.inputOnly = inputOnly;
    return child;
}

// Ours on the screen, everything it shows drawn, and nothing else yet.
RootStack oursAlone()
{
    RootStack stack;
    stack.reset({listed(kOurs, kOurRect)});
    stack.setOwn({kOurs});
    return stack;
}

QRegion ring(QSize size, int width)
{
    return QRegion(QRect(QPoint(0, 0), size)).subtracted(QRect(width, width, size.width() - 2 * width,
                                                               size.height() - 2 * width));
}

using qm::test::pixelsIn;

}  // namespace

TEST(RootStack, AWindowAboveOursHidesItOnlyWhereItDrew)
{
    const struct {
        const char* what;
        std::optional<QRegion> shape;
        bool inputOnly;
        bool draws;
        QRegion ours;
    } cases[] = {
        {"an opaque window that drew", std::nullopt, false, true, QRegion()},
        {"a window that drew nothing (no background)", std::nullopt, false, false, QRegion(kOurRect)},
        {"a ring that drew", ring(kOurRect.size(), 10), false, true, QRegion(kOurRect.adjusted(10, 10, -10, -10))},
        // Drawing there is ours, repainting under it.
        {"an input-only window", std::nullopt, true, true, QRegion(kOurRect)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RootStack stack = oursAlone();
        stack.created(kOther, kOurRect, 0, c.inputOnly);
        if (c.shape)
            stack.shaped(kOther, c.shape);
        stack.mapped(kOther);
        EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
        if (c.draws)
            stack.drawnIn(kOurRect);
        EXPECT_EQ(stack.ownArea(), c.ours) << pixelsIn(stack.ownArea());
    }
}

TEST(RootStack, WhatOursLeftCountsUntilSomethingDrawsThere)
{
    RootStack stack = oursAlone();
    EXPECT_EQ(stack.startSpan(), QRegion(kOurRect));
    stack.configured(kOurs, kOurRect.translated(10, 0), 0, 0);
    // The strip it uncovered still shows its pixels until the screen below is drawn again.
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect.united(kOurRect.translated(10, 0))));
    stack.drawnIn(QRect(100, 100, 10, 300));
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect.translated(10, 0)));
    // Every place it was since the span started; a new span starts where it is.
    stack.configured(kOurs, kOurRect.translated(20, 0), 0, 0);
    stack.drawnIn(QRect(110, 100, 10, 300));
    EXPECT_EQ(stack.span(), QRegion(kOurRect.united(kOurRect.translated(20, 0))));
    EXPECT_EQ(stack.startSpan(), QRegion(kOurRect.translated(20, 0)));
    EXPECT_EQ(stack.span(), QRegion(kOurRect.translated(20, 0)));
}

TEST(RootStack, RestackingUnmappingAndDestroyingChangeWhatCovers)
{
    RootStack stack = oursAlone();
    stack.created(kOther, QRect(0, 0, 300, 300), 0);
    stack.mapped(kOther);
    stack.drawnIn(QRect(0, 0, 300, 300));
    const QRegion covered = QRegion(kOurRect).subtracted(QRect(0, 0, 300, 300));
    EXPECT_EQ(stack.ownArea(), covered);

    // Lowered below ours: what it drew there is under ours now, and lost to the screen.
    stack.configured(kOther, QRect(0, 0, 300, 300), 0, 0);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
    // Raised again: it covers nothing until it draws.
    stack.configured(kOther, QRect(0, 0, 300, 300), 0, kOurs);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
    stack.drawnIn(QRect(0, 0, 300, 300));
    EXPECT_EQ(stack.ownArea(), covered);
    stack.circulated(kOther, false);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
    stack.circulated(kOther, true);
    stack.drawnIn(QRect(0, 0, 300, 300));
    EXPECT_EQ(stack.ownArea(), covered);

    stack.unmapped(kOther);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
    stack.mapped(kOther);
    stack.drawnIn(QRect(0, 0, 300, 300));
    EXPECT_EQ(stack.ownArea(), covered);
    stack.destroyed(kOther);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));

    // Ours gone: the screen it held counts until drawn over.
    stack.unmapped(kOurs);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
    stack.drawnIn(kOurRect);
    EXPECT_TRUE(stack.ownArea().isEmpty());
}

TEST(RootStack, DrawingIsOnlyTheTopmostWindowsWithinItsShape)
{
    // A ring above ours: drawing in its hole is ours, and does not make the ring cover it.
    RootStack stack = oursAlone();
    stack.created(kOther, kOurRect, 0);
    stack.shaped(kOther, ring(kOurRect.size(), 10));
    stack.mapped(kOther);
    stack.drawnIn(kOurRect);
    const QRegion hole(kOurRect.adjusted(10, 10, -10, -10));
    EXPECT_EQ(stack.ownArea(), hole);
    stack.shaped(kOther, std::nullopt);  // now rectangular: only its ring had drawn
    EXPECT_EQ(stack.ownArea(), hole);
    stack.drawnIn(kOurRect);
    EXPECT_TRUE(stack.ownArea().isEmpty());
    // A new size loses what it drew.
    stack.configured(kOther, kOurRect.adjusted(0, 0, 10, 10), 0, kOurs);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
}

// Between two windows of ours, a window that draws hides the lower one only: drawing where the
// upper one lies is the upper one's.
TEST(RootStack, AWindowBetweenTwoOfOursHidesOnlyTheLowerOne)
{
    constexpr std::uint32_t kUpper = 3;
    const QRect between(300, 200, 400, 300);
    const QRect upper(400, 300, 200, 200);
    RootStack stack;
    stack.reset({listed(kOurs, kOurRect), listed(kOther, between), listed(kUpper, upper)});
    stack.setOwn({kOurs, kUpper});
    stack.drawnIn(QRect(0, 0, 1000, 1000));
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect).subtracted(between).united(upper)) << pixelsIn(stack.ownArea());
}

// Windows already there when the list is read: over where ours was then, what they hold is
// unknown (one without a background still shows ours), so they cover ours there only once they
// draw, and only within their shapes; an input-only one never. Elsewhere they count as drawn,
// and so does a border, which the server paints itself. The windows above ours are asked to
// draw that unknown part again (their own coordinates); one below ours is not, it shows nothing.
TEST(RootStack, WindowsThereAtTheStartCoverOursOnlyWithinTheirShapesOnceTheyDraw)
{
    const QRect onOurs(300, 200, 400, 300);  // partly over ours
    const QRegion overOurs = QRegion(kOurRect).intersected(onOurs);
    const struct {
        const char* what;
        std::optional<QRegion> shape;
        bool inputOnly;
        bool belowOurs;  // and raised above it after the start
        int border;
        QRegion oursOnceItDrew;
        QRegion asked;
    } cases[] = {
        {"an opaque window", std::nullopt, false, false, 0, QRegion(kOurRect).subtracted(onOurs), QRect(0, 0, 200, 200)},
        {"a ring", ring(onOurs.size(), 10), false, false, 0,
         QRegion(kOurRect).subtracted(ring(onOurs.size(), 10).translated(onOurs.topLeft())),
         ring(onOurs.size(), 10).intersected(QRect(0, 0, 200, 200))},
        {"an input-only window", std::nullopt, true, false, 0, QRegion(kOurRect), {}},
        {"a window below ours, raised", std::nullopt, false, true, 0, QRegion(kOurRect).subtracted(onOurs), {}},
        {"a window with a 5-pixel border", std::nullopt, false, false, 5, QRegion(kOurRect).subtracted(onOurs),
         QRect(0, 0, 195, 195)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StackedWindow ours = listed(kOurs, kOurRect);
        StackedWindow other = listed(kOther, onOurs, c.shape, c.inputOnly);
        other.border = c.border;
        RootStack stack;
        if (c.belowOurs)
            stack.reset({other, ours});
        else
            stack.reset({ours, other});
        const std::vector<RedrawRequest> asked = stack.setOwn({kOurs});
        const std::vector<RedrawRequest> expected =
            c.asked.isEmpty() ? std::vector<RedrawRequest>() : std::vector<RedrawRequest>({{kOther, c.asked}});
        EXPECT_EQ(asked, expected);
        if (c.belowOurs)
            stack.configured(kOther, onOurs, 0, kOurs);
        const QRegion border = overOurs.subtracted(onOurs.adjusted(c.border, c.border, -c.border, -c.border));
        EXPECT_EQ(stack.ownArea(), QRegion(kOurRect).subtracted(border)) << pixelsIn(stack.ownArea());
        stack.drawnIn(QRect(0, 0, 1000, 1000));
        EXPECT_EQ(stack.ownArea(), c.oursOnceItDrew) << pixelsIn(stack.ownArea());
        // Asked once: the same set again asks nothing.
        EXPECT_TRUE(stack.setOwn({kOurs}).empty());
    }
}

TEST(RootStack, AWindowThereAtTheStartAwayFromOursCoversOursMovedUnderIt)
{
    const QRect away(600, 100, 200, 200);
    for (const bool ring10 : {false, true}) {
        SCOPED_TRACE(ring10 ? "a ring" : "an opaque window");
        const std::optional<QRegion> shape = ring10 ? std::optional(ring(away.size(), 10)) : std::nullopt;
        RootStack stack;
        stack.reset({listed(kOurs, kOurRect), listed(kOther, away, shape)});
        stack.setOwn({kOurs});
        const QRect moved = kOurRect.translated(400, 0);
        stack.configured(kOurs, moved, 0, 0);
        stack.drawnIn(kOurRect);  // the screen it left, drawn again
        const QRegion cover = shape ? shape->translated(away.topLeft()) : QRegion(away);
        EXPECT_EQ(stack.ownArea(), QRegion(moved).subtracted(cover)) << pixelsIn(stack.ownArea());
    }
}

// A window of ours that only counts as ours later (known after the first frames) was there at
// the start all the same: what lies over it is trusted only where it drew since.
TEST(RootStack, AWindowOfOursKnownLaterIsCoveredOnlyWhereOthersDrewSinceTheStart)
{
    const QRect over(300, 200, 400, 300);
    RootStack stack;
    stack.reset({listed(kOurs, kOurRect), listed(kOther, over)});
    const QRect drewSince(300, 200, 100, 100);
    stack.drawnIn(drewSince);
    // Asked to draw again only where it did not draw since (its own coordinates).
    const QRegion unknown = QRegion(kOurRect.intersected(over)).subtracted(drewSince).translated(-over.topLeft());
    EXPECT_EQ(stack.setOwn({kOurs}), (std::vector<RedrawRequest>{{kOther, unknown}}));
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect).subtracted(drewSince)) << pixelsIn(stack.ownArea());
    // Another window of ours mapped after the start under a window that was there: its pixels
    // never reached that window, which still covers it.
    constexpr std::uint32_t kLater = 3;
    const QRect later(600, 400, 100, 100);  // under that window, away from ours
    stack.created(kLater, later, 0);
    stack.configured(kLater, later, 0, 0);
    stack.mapped(kLater);
    EXPECT_TRUE(stack.setOwn({kOurs, kLater}).empty());
    stack.drawnIn(later);
    EXPECT_EQ(stack.ownArea(), QRegion(kOurRect).subtracted(drewSince)) << pixelsIn(stack.ownArea());
}
