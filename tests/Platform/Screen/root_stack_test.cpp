// The model of the root's children behind hiding our windows: what shows of ours as windows
// come, go, move, restack, take a shape and draw, with no server.

#include "Platform/Screen/RootStack.h"

#include <gtest/gtest.h>

using namespace qm::x11;

namespace {

constexpr std::uint32_t kOurs = 1;
constexpr std::uint32_t kOther = 2;
const QRect kOurRect(100, 100, 400, 300);

// Ours on the screen, everything it shows drawn, and nothing else yet.
RootStack oursAlone()
{
    RootStack stack;
    stack.reset({StackedWindow{kOurs, kOurRect, 0, true, std::nullopt, {}}});
    stack.setOwn({kOurs});
    return stack;
}

QRegion ring(QSize size, int width)
{
    return QRegion(QRect(QPoint(0, 0), size)).subtracted(QRect(width, width, size.width() - 2 * width,
                                                               size.height() - 2 * width));
}

std::int64_t pixels(const QRegion& region)
{
    std::int64_t sum = 0;
    for (const QRect& r : region)
        sum += std::int64_t(r.width()) * r.height();
    return sum;
}

}  // namespace

TEST(RootStack, AWindowAboveOursHidesItOnlyWhereItDrew)
{
    const struct {
        const char* what;
        std::optional<QRegion> shape;
        bool draws;
        QRegion ours;
    } cases[] = {
        {"an opaque window that drew", std::nullopt, true, QRegion()},
        {"a window that drew nothing (no background)", std::nullopt, false, QRegion(kOurRect)},
        {"a ring that drew", ring(kOurRect.size(), 10), true, QRegion(kOurRect.adjusted(10, 10, -10, -10))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RootStack stack = oursAlone();
        stack.created(kOther, kOurRect, 0);
        if (c.shape)
            stack.shaped(kOther, c.shape);
        stack.mapped(kOther);
        EXPECT_EQ(stack.ownArea(), QRegion(kOurRect));
        if (c.draws)
            stack.drawnIn(kOurRect);
        EXPECT_EQ(stack.ownArea(), c.ours) << pixels(stack.ownArea());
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
