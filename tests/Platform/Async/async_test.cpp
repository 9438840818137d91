/*
 * Exercises the asynchronous helpers: QCoro tasks awaited on the GUI thread, sleeps and timers
 * driven by a ManualClock, SerialQueue ordering, draining and self-deletion, the 32-bit host time
 * stamp, and postTo delivery from another thread. Coroutines are started by calling them and kept
 * in local variables while the test spins the event loop with spinUntil or moves the manual clock
 * forward. Results come back through pointers that the coroutines write to.
 */
#include "Platform/Async/Clock.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Async/Result.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Async/Sleep.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace qm;

namespace {

// Spins the GUI event loop until `done` or a generous limit passes (only a guard, never a timing).
template <typename Pred>
bool spinUntil(Pred done, int limitMs = 5000)
{
    // Events are processed in slices of at most 10 ms; the guard timer fires only through this
    // same loop, which ends the wait if `done` never becomes true.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(limitMs);
    while (!done() && guard.isActive())
        loop.processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Awaiting a real 5 ms timer forces the task to suspend before it yields 42.
QCoro::Task<Result<int>> answerAfterTimer()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5);
    co_await timer;
    co_return 42;
}

QCoro::Task<Result<int>> failing()
{
    // Returns the error without suspending, so the failure path is checked apart from any timer.
    co_return makeError("test", 7, "it broke");
}

// Coroutines take what they use as parameters: a capturing lambda coroutine would outlive its
// captures.
QCoro::Task<> collect(QCoro::Task<Result<int>> task, std::optional<Result<int>>* out, bool* stayedOnGui)
{
    // Records the thread it resumed on before storing the result, so the test can check that the
    // await came back on the GUI thread.
    auto result = co_await std::move(task);
    *stayedOnGui = isGuiThread();
    out->emplace(std::move(result));
}

QCoro::Task<> wakeAfter(ManualClock* clock, QObject* context, bool* woke)
{
    // Wakes only once the manual clock has moved 2.0 s: 1.999 s is not enough, and the further
    // 0.001 s is.
    co_await sleepFor(*clock, context, 2.0);
    *woke = true;
}

}  // namespace

TEST(Async, TaskAwaitsATimerOnTheGuiThread)
{
    std::optional<Result<int>> result;
    bool onGui = false;
    auto task = collect(answerAfterTimer(), &result, &onGui);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(onGui);
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value(), 42);

    std::optional<Result<int>> failure;
    auto second = collect(failing(), &failure, &onGui);
    ASSERT_TRUE(spinUntil([&] { return failure.has_value(); }));
    ASSERT_FALSE(failure->ok());
    EXPECT_EQ(failure->error(), (Error{"test", 7, "it broke"}));
}

TEST(Async, CoroutineSleepsOnTheManualClock)
{
    ManualClock clock;
    QObject context;
    bool woke = false;
    auto task = wakeAfter(&clock, &context, &woke);
    clock.advance(1.999);
    EXPECT_FALSE(woke);
    clock.advance(0.001);
    EXPECT_TRUE(woke);
}

TEST(Async, QueueTimerFiresWhenTheManualClockAdvances)
{
    ManualClock clock;
    SerialQueue queue("test.queue", clock);
    std::atomic<int> fired{0};
    // The last advance runs the task on the queue's thread, so the test waits on this promise
    // instead of draining.
    std::promise<void> ran;
    queue.after(0.5, [&] {
        EXPECT_TRUE(queue.isCurrent());
        fired++;
        ran.set_value();
    });
    queue.drain();
    EXPECT_EQ(fired.load(), 0);
    clock.advance(0.4);
    queue.drain();
    EXPECT_EQ(fired.load(), 0);
    clock.advance(0.1);
    ran.get_future().wait();
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(clock.pending(), 0);
}

TEST(Async, QueueRunsWorkInPostedOrderOnItsOwnThread)
{
    SerialQueue queue("test.order");
    std::vector<int> seen;
    std::thread::id worker;
    // `seen` and `worker` are written only by the queue's thread and read only after drain, so 500
    // items arriving in order shows the queue runs them one after another.
    for (int i = 0; i < 500; ++i)
        queue.async([&, i] {
            worker = std::this_thread::get_id();
            seen.push_back(i);
        });
    queue.drain();
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(Async, DestroyingAQueueDrainsItAndWorksFromItsOwnTask)
{
    std::atomic<int> count{0};
    {
        // Leaving the scope destroys the queue, which runs all 100 queued tasks first.
        SerialQueue queue("test.drain");
        for (int i = 0; i < 100; ++i)
            queue.async([&] { count++; });
    }
    EXPECT_EQ(count.load(), 100);

    std::promise<void> destroyed;
    auto* queue = new SerialQueue("test.self");
    // The queue is deleted from inside its own task; the 10-second wait turns a hang into a
    // failure.
    queue->async([&, queue] {
        delete queue;
        destroyed.set_value();
    });
    EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// The 1.0 s task schedules one more at 1.5 s, which runs before the 3.0 s one, and the cancelled
// 2.0 s task never runs. The uptime ends 5 s higher, at 1005.
TEST(Async, ManualClockRunsDueWorkInOrderAndSkipsCancelled)
{
    ManualClock clock;
    QObject context;
    std::vector<int> order;
    clock.schedule(&context, 3.0, [&] { order.push_back(3); });
    clock.schedule(&context, 1.0, [&] {
        order.push_back(1);
        clock.schedule(&context, 0.5, [&] { order.push_back(15); });
    });
    auto cancelled = clock.schedule(&context, 2.0, [&] { order.push_back(2); });
    cancelled.cancel();
    clock.advance(5.0);
    EXPECT_EQ(order, (std::vector<int>{1, 15, 3}));
    EXPECT_DOUBLE_EQ(clock.uptime(), 1005.0);
}

TEST(Async, RepeatingTimerTicksPerInterval)
{
    ManualClock clock;
    QObject context;
    int ticks = 0;
    {
        // Ticks at 1, 2 and 3 s within 3.5 s; once the timer is destroyed, later advances bring no
        // more ticks.
        RepeatingTimer timer(clock, &context, 1.0, [&] { ticks++; });
        clock.advance(3.5);
        EXPECT_EQ(ticks, 3);
    }
    clock.advance(5.0);
    EXPECT_EQ(ticks, 3);
}

TEST(Async, HostTimeStampsWrapAt32Bits)
{
    // Seconds are turned into milliseconds modulo 2^32: 4294967.296 s is 2^32 ms and wraps to 0,
    // and negative times give 0.
    EXPECT_EQ(hostTimeMs(1.5), 1500u);
    EXPECT_EQ(hostTimeMs(4294967.296), 0u);
    EXPECT_EQ(hostTimeMs(4294967.297), 1u);
    EXPECT_EQ(hostTimeMs(-1.0), 0u);
}

TEST(Async, PostToReachesTheGuiThreadInOrder)
{
    std::vector<int> seen;
    QObject context;
    // The other thread is joined before the loop is spun, so all 50 calls are already queued and
    // must arrive in the order they were posted.
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            postTo(&context, [&seen, i] { seen.push_back(i); });
    });
    other.join();
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}
