/*
 * Implements the real clock on CLOCK_MONOTONIC and Qt single-shot timers, and a manual clock whose
 * pending work waits in a list under one mutex until advance releases it. Both return a handle
 * that shares an atomic cancel flag, which the work checks just before running. hostTimeMs derives
 * the 32-bit stamp from uptime.
 */
#include "Platform/Async/Clock.h"

#include "Platform/Async/MainThread.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qm {

std::uint32_t hostTimeMs(double uptimeSeconds)
{
    // NaN, infinity and negative uptime all give 0.
    if (!std::isfinite(uptimeSeconds) || uptimeSeconds < 0)
        return 0;
    const auto ms = static_cast<std::uint64_t>(uptimeSeconds * 1000.0);
    // Keeps the low 32 bits, so the stamp wraps every 2^32 ms; for example, 4294967.296 seconds
    // gives 0.
    return static_cast<std::uint32_t>(ms & 0xFFFFFFFFu);
}

std::uint32_t Clock::hostTimeMs() const { return qm::hostTimeMs(uptime()); }

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

double SystemClock::uptime() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

TimerHandle SystemClock::schedule(QObject* context, double delay, std::function<void()> work)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Negative delays count as 0 and fractions of a millisecond round up, so 0.0101 s becomes 11
    // ms; the clamp keeps the value within int.
    const int ms = int(std::clamp(std::ceil(std::max(delay, 0.0) * 1000.0), 0.0, 2'000'000'000.0));
    auto arm = [context, ms, cancelled, work = std::move(work)]() mutable {
        // Created on the context's thread, so the timer runs on that thread's event loop.
        QTimer::singleShot(ms, Qt::PreciseTimer, context, [cancelled, work = std::move(work)] {
            if (!cancelled->load())
                work();
        });
    };
    // On the context's own thread the timer is armed at once; otherwise arming is queued there,
    // and a null context drops the work because postTo ignores it.
    if (context && QThread::currentThread() == context->thread())
        arm();
    else
        postTo(context, std::move(arm));
    return TimerHandle(cancelled);
}

ManualClock::ManualClock(double startUptime, QDateTime startWall)
    : uptime_(startUptime), wall_(std::move(startWall))
{
}

double ManualClock::uptime() const
{
    std::lock_guard guard(lock_);
    return uptime_;
}

QDateTime ManualClock::wallNow() const
{
    std::lock_guard guard(lock_);
    return wall_;
}

TimerHandle ManualClock::schedule(QObject* context, double delay, std::function<void()> work)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard guard(lock_);
    // The due time is fixed now against manual uptime; the order number makes equal due times run
    // in scheduling order.
    items_.push_back(Item{uptime_ + std::max(delay, 0.0), nextOrder_++, context, std::move(work), cancelled});
    return TimerHandle(cancelled);
}

void ManualClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard guard(lock_);
        // The target is fixed up front, so work scheduled during the step that falls due beyond it
        // waits for the next advance.
        target = uptime_ + std::max(seconds, 0.0);
    }
    // Run due items one at a time in due order, so work scheduled by earlier work also runs
    // when it falls inside this step.
    for (;;) {
        Item item;
        {
            std::lock_guard guard(lock_);
            auto due = std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            // With nothing more due inside the step, both clocks move to the target, and wall time
            // moves by the same milliseconds as uptime.
            if (due == items_.end() || due->due > target) {
                wall_ = wall_.addMSecs(qint64(std::llround((target - uptime_) * 1000.0)));
                uptime_ = target;
                break;
            }
            item = std::move(*due);
            items_.erase(due);
            // Example: at uptime 1000, an item due at 1000.25 moves wall time by 250 ms before it
            // runs, so the work sees the clock at its due time.
            wall_ = wall_.addMSecs(qint64(std::llround((item.due - uptime_) * 1000.0)));
            uptime_ = std::max(uptime_, item.due);
        }
        // The lock is released before the work runs, so the work may schedule more or read the
        // clock without deadlocking; cancelled items and items whose context was destroyed are
        // dropped.
        if (item.cancelled->load() || !item.context)
            continue;
        if (QThread::currentThread() == item.context->thread()) {
            item.work();
        } else {
            auto cancelled = item.cancelled;
            // Work for another thread's context is queued there, and the cancel flag is checked
            // again when it runs.
            postTo(item.context, [cancelled, work = std::move(item.work)] {
                if (!cancelled->load())
                    work();
            });
        }
    }
}

void ManualClock::stepWall(double seconds)
{
    std::lock_guard guard(lock_);
    wall_ = wall_.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

int ManualClock::pending() const
{
    std::lock_guard guard(lock_);
    // Items that have run are erased from the list, so only cancelled ones need filtering out.
    return int(std::count_if(items_.begin(), items_.end(), [](const Item& i) { return !i.cancelled->load(); }));
}

}  // namespace qm
