#pragma once
// Coroutine sleeps through the clock seam: `co_await qm::sleepFor(clock, context, 0.5);`
// resumes on `context`'s thread once the clock has moved on by that much. If the context is
// destroyed first the coroutine is never resumed, so give it the object that owns the task.

#include "Platform/Async/Clock.h"

#include <qcoro/qcorotask.h>

#include <coroutine>

namespace qm {

class ClockSleep {
public:
    ClockSleep(Clock& clock, QObject* context, double seconds)
        : clock_(clock), context_(context), seconds_(seconds) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock_.schedule(context_, seconds_, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& clock_;
    QObject* context_;
    double seconds_;
};

inline ClockSleep sleepFor(Clock& clock, QObject* context, double seconds)
{
    return ClockSleep(clock, context, seconds);
}

}  // namespace qm
