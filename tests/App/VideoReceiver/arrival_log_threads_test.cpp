// The arrival log is fed from the receive thread while the GUI thread notes skips and takes
// reports; nothing may be lost between them. Also built under ThreadSanitizer.
#include "App/VideoReceiver/ArrivalLog.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qm;

TEST(ArrivalLogThreads, NothingIsLostBetweenThreads)
{
    ArrivalLog log;
    constexpr int arrivals = 20000;
    std::thread receiver([&] {
        for (int i = 0; i < arrivals; ++i)
            log.arrived(1024, i * 0.001);
    });
    std::int64_t gapsReported = 0;
    for (int i = 0; i < arrivals / 10; ++i) {
        log.noteSkipped();
        log.noteGapDropped(2);
        if (i % 50 == 0)
            gapsReported += log.report().count;
    }
    receiver.join();
    const auto last = log.report();
    gapsReported += last.count;
    EXPECT_EQ(last.frames, arrivals);
    EXPECT_EQ(last.kilobytes, arrivals);
    EXPECT_EQ(last.skipped, arrivals / 10);
    EXPECT_EQ(last.gapDropped, 2 * (arrivals / 10));
    EXPECT_LE(gapsReported, arrivals - 1);  // reports may miss gaps beyond the cap, never invent them
}
