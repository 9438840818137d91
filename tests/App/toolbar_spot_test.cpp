// The toolbar's six spots: their stored texts and the nearest one to where a drag ends.

#include "App/ToolbarSpot.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(ToolbarSpot, RawValuesRoundTripAndNothingElseIsASpot)
{
    for (ToolbarSpot spot : toolbarSpot::all)
        EXPECT_EQ(toolbarSpot::fromRawValue(toolbarSpot::rawValue(spot)), spot);
    for (const char* text : {"", "Bottom", "bottom ", "bottomCenter", "middle"})
        EXPECT_EQ(toolbarSpot::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(ToolbarSpot, NearestPicksTheClosestAnchorAndTiesKeepTheEarlierSpot)
{
    const QSizeF picture(1000, 600);
    struct Case {
        QPointF release;
        ToolbarSpot expected;
    };
    const Case cases[] = {
        {{500, 300}, ToolbarSpot::top},          // as far from the bottom, earlier in order
        {{0, 300}, ToolbarSpot::topLeading},     // over bottomLeading
        {{990, 580}, ToolbarSpot::bottomTrailing},
        {{250, 0}, ToolbarSpot::topLeading},     // half-way between topLeading and top
        {{520, 590}, ToolbarSpot::bottom},
        {{-50, 700}, ToolbarSpot::bottomLeading},  // outside the picture still has a nearest spot
        {{760, 10}, ToolbarSpot::topTrailing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbarSpot::nearest(c.release, picture), c.expected) << c.release.x() << ", " << c.release.y();
}
