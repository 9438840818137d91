#include "App/Marks/KeptImage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

using namespace qm;

namespace {

// How many of the image's pages the system holds real.
std::size_t residentPages(const QImage& image)
{
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    std::vector<unsigned char> flags((bytes + KeptImage::pageBytes - 1) / KeptImage::pageBytes);
    EXPECT_EQ(mincore(const_cast<uchar*>(image.constBits()), bytes, flags.data()), 0);
    std::size_t resident = 0;
    for (const unsigned char flag : flags)
        resident += (flag & 1) != 0 ? 1 : 0;
    return resident;
}

bool sameArea(const QRegion& a, const QRegion& b)
{
    return a.xored(b).isEmpty();
}

}  // namespace

TEST(KeptImage, PagesAreMadeRealOnlyInTheTilesDrawnOnAndEachIsCountedOnce)
{
    if (sysconf(_SC_PAGESIZE) != static_cast<long>(KeptImage::pageBytes))
        GTEST_SKIP() << "the page count below assumes pages of " << KeptImage::pageBytes << " bytes";
    // 1920 pixels a row: 7,680 bytes, so each row of a tile lies on a page of its own, and a
    // tile's neighbours in the row mostly share its pages. What the system holds real is the
    // measure: every page counted fresh is one it made real then, and no other.
    KeptImage image(QSize(1920, 1080));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(residentPages(image.image()), 0u) << "a fresh image holds no memory";

    struct Step {
        QRect pixels;
        int freshPages;  // -1: whatever the system made real
    };
    for (const Step step : {
             Step{QRect(0, 0, 1, 1), 64},        // the first tile: a page for each of its rows
             Step{QRect(10, 5, 40, 8), 0},       // the same tile again
             Step{QRect(64, 0, 64, 64), -1},     // its neighbour, mostly on the same pages
             Step{QRect(1030, 0, 4, 4), -1},     // past the first pages of each row
             Step{QRect(0, 64, 128, 65), -1},    // two rows of tiles down, two tiles across
             Step{QRect(1900, 1070, 50, 50), -1},  // the last tile, cut by the image's edge
             Step{QRect(-50, -50, 10, 10), 0},   // outside: nothing
         }) {
        SCOPED_TRACE(step.pixels.x());
        const std::size_t before = residentPages(image.image());
        const std::size_t fresh = image.makeReal(step.pixels);
        EXPECT_EQ(residentPages(image.image()) - before, fresh);
        if (step.freshPages >= 0) {
            EXPECT_EQ(fresh, static_cast<std::size_t>(step.freshPages));
        }
        EXPECT_EQ(image.makeReal(step.pixels), 0u) << "counted twice";
    }
    EXPECT_LT(residentPages(image.image()), 2025u / 4) << "most of the image is still not real";
}

TEST(KeptImage, ReadingKeepsToTheTilesMadeRealAndTheyHoldClearPixels)
{
    KeptImage image(QSize(300, 200));
    image.makeReal(QRect(10, 10, 5, 5));     // tile (0, 0)
    image.makeReal(QRect(200, 10, 5, 5));    // tile (3, 0)
    image.makeReal(QRect(10, 150, 100, 5));  // tiles (0, 2) and (1, 2)
    EXPECT_EQ(image.image().pixel(5, 5), 0u);
    EXPECT_EQ(image.realBounds(), QRect(0, 0, 256, 192));
    EXPECT_TRUE(sameArea(image.realIn(QRegion(0, 0, 300, 200)),
                         QRegion(0, 0, 64, 64) + QRegion(192, 0, 64, 64) + QRegion(0, 128, 128, 64)));
    EXPECT_TRUE(sameArea(image.realIn(QRegion(50, 50, 200, 100)),
                         QRegion(50, 50, 14, 14) + QRegion(192, 50, 58, 14) + QRegion(50, 128, 78, 22)));
    // Each row of tiles from its first real tile to its last, the rows between left out.
    const std::vector<QRect> spans = image.realSpans();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], QRect(0, 0, 256, 64));
    EXPECT_EQ(spans[1], QRect(0, 128, 128, 64));
}

TEST(KeptImage, MakingATileRealKeepsWhatItsNeighboursOnTheSamePagesHold)
{
    KeptImage image(QSize(300, 100));
    image.makeReal(QRect(0, 0, 64, 64));
    image.image().setPixel(63, 63, 0xff112233u);
    image.makeReal(QRect(64, 0, 64, 64));  // its rows share pages with the one drawn on
    EXPECT_EQ(image.image().pixel(63, 63), 0xff112233u);
    EXPECT_EQ(image.image().pixel(64, 63), 0u);
}
