#include "App/Marks/MarkCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qm;

TEST(MarkCells, EveryCellHasOnePlaceInTileOrderAndBack)
{
    // The cells listed tile by tile (tiles row by row, cells row by row within a tile), with
    // partial tiles at the right and bottom edges: each cell's place in that list and the cell at
    // each place, for views whose cells fill their tiles and views whose cells do not.
    for (const QSize pixels : {QSize(4, 4), QSize(20, 28), QSize(64, 64), QSize(68, 65), QSize(1920, 1080),
                               QSize(1921, 1083), QSize(200, 1)}) {
        SCOPED_TRACE(pixels.width());
        SCOPED_TRACE(pixels.height());
        const MarkCells cells(pixels);
        std::vector<int> byTile;
        for (int tileTop = 0; tileTop < cells.rows; tileTop += tileCells)
            for (int tileLeft = 0; tileLeft < cells.columns; tileLeft += tileCells)
                for (int y = tileTop; y < std::min(cells.rows, tileTop + tileCells); ++y)
                    for (int x = tileLeft; x < std::min(cells.columns, tileLeft + tileCells); ++x)
                        byTile.push_back(y * cells.columns + x);
        ASSERT_EQ(static_cast<int>(byTile.size()), cells.count());
        int wrong = 0;
        for (int rank = 0; rank < cells.count(); ++rank)
            wrong += cells.cellAt(rank) != byTile[static_cast<std::size_t>(rank)] ||
                             cells.rankOf(byTile[static_cast<std::size_t>(rank)]) != rank
                         ? 1
                         : 0;
        EXPECT_EQ(wrong, 0);
    }
}
