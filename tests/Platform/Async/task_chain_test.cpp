/*
 * Checks that TaskChain runs the bodies it is given one after another in the order they were
 * enqueued. It also checks that a body that throws passes the exception only to its own awaiter,
 * and that dropping the returned task leaves the body running. Each body comes from body(), which
 * logs its start and end and sleeps on a ManualClock. Time therefore moves only when a test calls
 * advance, and spin() then lets the resumed coroutines run.
 */
#include "Platform/Async/Clock.h"
#include "Platform/Async/Sleep.h"
#include "Platform/Async/TaskChain.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace qm;

namespace {

// Runs a fixed number of event-loop passes and never waits on real time, so only work that the
// manual clock has already released can happen.
void spin(int turns = 20)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Records when a body starts and ends, sleeping on the manual clock in between.
std::function<QCoro::Task<int>()> body(std::vector<std::string>* log, std::string name, ManualClock* clock,
                                      QObject* context, double seconds, int result)
{
    // Captures by value so the returned callable keeps its name, seconds and result; the log,
    // clock and context it points to must outlive the body.
    return [=]() -> QCoro::Task<int> {
        log->push_back(name + "+");
        if (seconds > 0)
            co_await sleepFor(*clock, context, seconds);
        log->push_back(name + "-");
        co_return result;
    };
}

// The caller keeps the returned task in a variable so this coroutine stays alive until it writes
// the body's result through out.
QCoro::Task<> awaitInto(QCoro::Task<int> task, int* out)
{
    *out = co_await std::move(task);
}

}  // namespace

TEST(TaskChain, BodiesRunOneAtATimeInCallOrder)
{
    ManualClock clock;
    QObject context;
    TaskChain chain;
    std::vector<std::string> log;
    int a = 0, b = 0, c = 0;
    auto ta = awaitInto(chain.enqueue(body(&log, "a", &clock, &context, 2.0, 1)), &a);
    auto tb = awaitInto(chain.enqueue(body(&log, "b", &clock, &context, 0.0, 2)), &b);
    auto tc = awaitInto(chain.enqueue(body(&log, "c", &clock, &context, 1.0, 3)), &c);
    spin();
    // Only a has started: it sleeps for 2 manual seconds, and b waits behind it even though b
    // needs no sleep.
    EXPECT_EQ(log, (std::vector<std::string>{"a+"}));

    // Other GUI work runs while the first body waits.
    bool otherWorkRan = false;
    postTo(&context, [&] { otherWorkRan = true; });
    spin();
    EXPECT_TRUE(otherWorkRan);
    EXPECT_TRUE(chain.busy());

    clock.advance(2.0);
    spin();
    // Advancing 2.0 wakes a; b runs to its end without sleeping; c starts and waits on its 1
    // second.
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+"}));
    clock.advance(1.0);
    spin();
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    // Each awaiter received its own body's result, even though the bodies finished at different
    // times.
    EXPECT_EQ(std::tie(a, b, c), std::make_tuple(1, 2, 3));
    EXPECT_FALSE(chain.busy());
}

TEST(TaskChain, AFailingBodyDoesNotStopLaterOnes)
{
    TaskChain chain;
    std::vector<std::string> log;
    bool caught = false;
    auto failing = [&]() -> QCoro::Task<> {
        try {
            // The body throws before its co_return, so the exception must come out of this
            // co_await.
            co_await chain.enqueue<int>([]() -> QCoro::Task<int> {
                throw std::runtime_error("broken");
                co_return 0;
            });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    }();
    int after = 0;
    ManualClock clock;
    QObject context;
    auto later = awaitInto(chain.enqueue(body(&log, "later", &clock, &context, 0.0, 7)), &after);
    spin();
    EXPECT_TRUE(caught);
    // A value of 7 shows the body queued after the failing one still ran.
    EXPECT_EQ(after, 7);
}

TEST(TaskChain, ACallerThatStopsWaitingDoesNotCancelItsBody)
{
    ManualClock clock;
    QObject context;
    TaskChain chain;
    std::vector<std::string> log;
    {
        auto dropped = chain.enqueue(body(&log, "a", &clock, &context, 1.0, 1));
    }  // the caller's task object is gone; the body goes on
    int b = 0;
    auto tb = awaitInto(chain.enqueue(body(&log, "b", &clock, &context, 0.0, 2)), &b);
    // There is no spin before this advance, yet a is already sleeping: the log still shows a
    // finishing before b starts.
    clock.advance(1.0);
    spin();
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-"}));
    EXPECT_EQ(b, 2);
}
