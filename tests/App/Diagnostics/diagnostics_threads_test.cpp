// Writers on several plain threads while the GUI thread ticks. Also built under ThreadSanitizer
// (cmake/facilities/diag.cmake), so it makes no cross-thread Qt calls of its own: the hub's writers
// are the only thing the other threads touch.

#include "App/Diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qm;
using Category = Diagnostics::Category;

TEST(DiagnosticsThreads, WritersOnManyThreadsWhileTicking)
{
    Collect collect;
    collect.log = true;
    collect.frames = true;
    collect.flightFile = true;
    ManualClock clock;
    std::atomic<int> rows{0};
    Diagnostics* hub = nullptr;
    Diagnostics diagnostics(collect, clock, [&](const QString& kind, const FlightColumns&) {
        ++rows;
        if (kind == QLatin1String("event"))
            hub->log(Category::screen, "flight", "row");  // a receiver that logs back
    });
    hub = &diagnostics;

    constexpr int writers = 4;
    constexpr int framesEach = 1500;
    std::atomic<int> running{writers};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            const QString viewer = QStringLiteral("viewer-%1").arg(w);
            const QStringList peers{viewer};
            for (int i = 1; i <= framesEach; ++i) {
                diagnostics.log(i % 7 == 0 ? Category::video : Category::screen, viewer,
                                [i] { return QStringLiteral("frame %1").arg(i); });
                diagnostics.frame(std::uint32_t(w), i % 30 == 0, 1000 + i, false, i % 3, peers);
                if (i % 10 == 0)
                    diagnostics.reported(viewer, {i, i, i % 600, 10, 0, i / 100});
                if (i % 100 == 0) {
                    diagnostics.reported(QStringLiteral("ghost"), {i, 0, 0, 0, 0, 0});
                    diagnostics.forget(QStringLiteral("ghost"));
                }
            }
            --running;
        });
    }

    int ticks = 0;
    while (running.load() > 0 || ticks == 0) {
        diagnostics.tick();
        ++ticks;
        // Published state is read on this thread only.
        EXPECT_LE(diagnostics.events().size(), Diagnostics::maxEvents);
        EXPECT_LE(diagnostics.frames().size(), Diagnostics::maxFrames);
        std::this_thread::yield();
    }
    for (auto& thread : threads)
        thread.join();
    diagnostics.tick();

    ASSERT_EQ(diagnostics.rates().size(), std::size_t(writers));
    for (int w = 0; w < writers; ++w) {
        const auto& delivery = diagnostics.delivery().at(QStringLiteral("viewer-%1").arg(w));
        EXPECT_EQ(delivery.sentFrames, framesEach);
        EXPECT_EQ(delivery.gotFrames, framesEach);
        EXPECT_EQ(diagnostics.rates().at(std::uint32_t(w)).backlog, framesEach % 3);
    }
    EXPECT_EQ(diagnostics.delivery().count(QStringLiteral("ghost")), 0u);
    EXPECT_EQ(diagnostics.events().size(), Diagnostics::maxEvents);
    EXPECT_EQ(diagnostics.frames().size(), Diagnostics::maxFrames);
    // One "sent" and one "report" row per call, one "event" row per video event.
    const int videoEvents = framesEach / 7;
    EXPECT_EQ(rows.load(), writers * (framesEach + framesEach / 10 + framesEach / 100 + videoEvents));
}
