/*
 * Checks how a board turns point, draw, lift and clear messages from numbered slots into pointers
 * and capped strokes, and how a store hands out one board per display and counts changes in a
 * version. Tests call MarkBoard::apply directly and read back strokes() and pointers(). The store
 * tests count versionChanged notifications with a signal spy. Helpers reduce the stroke list to
 * sizes or owning slots, so that one comparison checks a whole sequence.
 */
#include "App/Marks/MarkBoard.h"
#include "App/Marks/MarkStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;
using Packet::Mark;

namespace {

// Point counts in board order, so one vector comparison shows how many strokes were opened and
// where each was closed.
std::vector<std::size_t> strokeSizes(const MarkBoard& board)
{
    std::vector<std::size_t> sizes;
    for (const auto& stroke : board.strokes())
        sizes.push_back(stroke.points.size());
    return sizes;
}

// Owning slot of each stroke in board order, which shows both which strokes survived a removal and
// that new ones are appended at the back.
std::vector<int> strokeSlots(const MarkBoard& board)
{
    std::vector<int> owners;
    for (const auto& stroke : board.strokes())
        owners.push_back(stroke.slot);
    return owners;
}

}  // namespace

TEST(MarkBoard, MarksByKind)
{
    MarkBoard board;
    board.apply(1, Mark::point, 0.1, 0.2);
    EXPECT_EQ(board.pointers().at(1), QPointF(0.1, 0.2));
    EXPECT_TRUE(board.strokes().empty());

    board.apply(1, Mark::draw, 0.3, 0.3);
    board.apply(1, Mark::draw, 0.4, 0.4);
    board.apply(1, Mark::point, 0.5, 0.5);  // closes the stroke
    board.apply(1, Mark::draw, 0.6, 0.6);
    board.apply(1, Mark::lift, 0.7, 0.7);   // closes it too, and hides the pointer
    board.apply(1, Mark::draw, 0.8, 0.8);
    // Traced: 0.3 and 0.4 make the first stroke and the point closes it; 0.6 opens a second that
    // the lift closes; 0.8 opens a third, giving {2, 1, 1}.
    EXPECT_EQ(strokeSizes(board), (std::vector<std::size_t>{2, 1, 1}));
    EXPECT_EQ(board.strokes()[0].points, (std::vector<QPointF>{{0.3, 0.3}, {0.4, 0.4}}));
    // A draw moves the slot's pointer as well, so the lift's hidden pointer is back at the last
    // drawn point.
    EXPECT_EQ(board.pointers().at(1), QPointF(0.8, 0.8));

    board.apply(1, Mark::lift, 0, 0);
    EXPECT_FALSE(board.pointers().contains(1));
    EXPECT_EQ(board.strokes().size(), 3u);  // lifting keeps the strokes
}

TEST(MarkBoard, ClearTouchesOnlyItsSlot)
{
    MarkBoard board;
    board.apply(0, Mark::draw, 0.1, 0.1);
    board.apply(2, Mark::draw, 0.2, 0.2);
    board.apply(0, Mark::lift, 0, 0);
    board.apply(0, Mark::draw, 0.3, 0.3);
    board.apply(5, Mark::point, 0.4, 0.4);
    // Slot 0's lift leaves other slots' strokes open, so this extends slot 2's first stroke to the
    // two points checked below.
    board.apply(2, Mark::draw, 0.25, 0.25);  // slot 2's stroke is still open

    board.apply(0, Mark::clear, 0, 0);
    // Both of slot 0's strokes (the lifted one and the open one) are removed; only slot 2's
    // remains.
    EXPECT_EQ(strokeSlots(board), (std::vector<int>{2}));
    EXPECT_EQ(board.strokes()[0].points.size(), 2u);
    EXPECT_FALSE(board.pointers().contains(0));
    // The pointers left belong to slot 2 (moved by its draws) and slot 5.
    EXPECT_EQ(board.pointers().size(), 2u);

    board.apply(0, Mark::draw, 0.9, 0.9);  // slot 0 starts afresh
    EXPECT_EQ(strokeSlots(board), (std::vector<int>{2, 0}));
}

TEST(MarkBoard, PointCapKeepsTheStrokeOpen)
{
    MarkBoard board;
    for (std::size_t i = 0; i < MarkBoard::maxPoints; ++i)
        board.apply(3, Mark::draw, 0.5, 0.5);
    board.apply(3, Mark::draw, 0.9, 0.1);  // the 1501st: dropped, but the pointer moves
    ASSERT_EQ(board.strokes().size(), 1u);
    EXPECT_EQ(board.strokes()[0].points.size(), MarkBoard::maxPoints);
    EXPECT_EQ(board.pointers().at(3), QPointF(0.9, 0.1));
    EXPECT_EQ(board.strokes()[0].points.back(), QPointF(0.5, 0.5));

    board.apply(3, Mark::point, 0.2, 0.2);
    board.apply(3, Mark::draw, 0.2, 0.2);
    // The cap drops points without closing the stroke; only the point closes it, so the next draw
    // opens a stroke of one point.
    EXPECT_EQ(strokeSizes(board), (std::vector<std::size_t>{MarkBoard::maxPoints, 1}));
}

TEST(MarkBoard, StrokeCapDropsTheOldestAndReopens)
{
    MarkBoard board;
    board.apply(7, Mark::draw, 0.1, 0.1);  // slot 7's stroke stays open while others draw
    // Slot 1 adds 119 closed strokes, which with slot 7's open one makes exactly the cap of 120.
    for (int i = 1; i < 120; ++i) {
        board.apply(1, Mark::draw, 0.2, 0.2);
        board.apply(1, Mark::lift, 0, 0);
    }
    ASSERT_EQ(board.strokes().size(), 120u);
    const QUuid secondOldest = board.strokes()[1].id;

    board.apply(1, Mark::draw, 0.3, 0.3);  // the 121st removes the oldest, slot 7's open one
    ASSERT_EQ(board.strokes().size(), 120u);
    EXPECT_EQ(board.strokes().front().id, secondOldest);
    const auto owners = strokeSlots(board);
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 7), 0);

    board.apply(7, Mark::draw, 0.4, 0.4);  // its open id finds no stroke: a new one, and the oldest goes
    ASSERT_EQ(board.strokes().size(), 120u);
    EXPECT_EQ(board.strokes().back().slot, 7);
    EXPECT_EQ(board.strokes().back().points, (std::vector<QPointF>{{0.4, 0.4}}));
    board.apply(7, Mark::draw, 0.5, 0.5);  // and that new one is now the open one
    EXPECT_EQ(board.strokes().back().points.size(), 2u);
}

TEST(MarkBoard, SlotColours)
{
    // Slots 3 and 11 share a colour, while neighbouring slots differ.
    EXPECT_EQ(MarkBoard::color(3), MarkBoard::color(11));
    EXPECT_NE(MarkBoard::color(3), MarkBoard::color(4));
    const QColor first = MarkBoard::color(0);
    EXPECT_NEAR(first.redF(), 0.98, 1e-3);
    EXPECT_NEAR(first.greenF(), 0.45, 1e-3);
    EXPECT_NEAR(first.blueF(), 0.25, 1e-3);
    EXPECT_EQ(first.alphaF(), 1.0);
    const QColor last = MarkBoard::color(255);
    EXPECT_NEAR(last.redF(), 0.76, 1e-3);
    EXPECT_NEAR(last.greenF(), 0.82, 1e-3);
    EXPECT_NEAR(last.blueF(), 0.44, 1e-3);
}

TEST(MarkStore, BoardsPerDisplayAndVersionOnlyOnARealChange)
{
    MarkStore store;
    QSignalSpy changed(&store, &MarkStore::versionChanged);

    auto board = store.board(7);
    EXPECT_TRUE(board->strokes().empty());
    // Asking again for the same display returns the same board rather than a new one.
    EXPECT_EQ(store.board(7), board);
    EXPECT_EQ(store.version(), 0);  // making a board is no change

    board->apply(1, Mark::draw, 0.1, 0.1);
    store.bump();
    EXPECT_EQ(store.version(), 1);
    // The version is already 1 after bump, so only the bump's notification is counted.
    store.setVersion(1);  // the same value notifies nobody
    EXPECT_EQ(changed.count(), 1);

    store.clear(9);  // a display without a board gets an empty one
    EXPECT_EQ(store.version(), 2);
    EXPECT_TRUE(store.board(9)->strokes().empty());
    EXPECT_EQ(board->strokes().size(), 1u);  // other displays untouched
    EXPECT_EQ(changed.count(), 2);
    // The signal's first argument carries the new version.
    EXPECT_EQ(changed.last().at(0).toInt(), 2);
}

TEST(MarkStore, ForgetClearAndClearAll)
{
    MarkStore store;
    for (std::uint32_t display : {1u, 2u}) {
        auto board = store.board(display);
        // Each board ends with slot 4 holding a lifted stroke and an open one, slot 5 an open
        // stroke, and pointers for slots 4, 5 and 6.
        board->apply(4, Mark::draw, 0.1, 0.1);
        board->apply(5, Mark::draw, 0.2, 0.2);
        board->apply(4, Mark::lift, 0, 0);
        board->apply(4, Mark::draw, 0.3, 0.3);
        board->apply(6, Mark::point, 0.4, 0.4);
    }
    QSignalSpy changed(&store, &MarkStore::versionChanged);

    store.forget(4);  // every display at once, one change
    EXPECT_EQ(changed.count(), 1);
    for (std::uint32_t display : {1u, 2u}) {
        auto board = store.board(display);
        EXPECT_EQ(strokeSlots(*board), (std::vector<int>{5}));
        EXPECT_FALSE(board->pointers().contains(4));
        EXPECT_EQ(board->pointers().size(), 2u);
        board->apply(4, Mark::draw, 0.5, 0.5);  // the forgotten slot's open stroke is gone too
        EXPECT_EQ(strokeSlots(*board), (std::vector<int>{5, 4}));
    }

    store.clear(1);
    EXPECT_TRUE(store.board(1)->strokes().empty());
    EXPECT_TRUE(store.board(1)->pointers().empty());
    EXPECT_EQ(store.board(2)->strokes().size(), 2u);

    auto held = store.board(2);
    store.clearAll();
    // The count is 3 because forget, clear(1) and clearAll each send one notification.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(store.board(2)->strokes().empty());
    EXPECT_NE(store.board(2), held);  // a board held across clearAll is detached, still valid
    EXPECT_EQ(held->strokes().size(), 2u);
}
