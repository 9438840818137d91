#pragma once
// Runs a piece of work on a serial queue and resumes the awaiting coroutine with its result on
// a context's thread: `auto r = co_await qm::callOn(queue, guiContext(), [=] { return work(); });`
// The work runs in FIFO order with everything else posted to the queue. If the context is
// destroyed first the coroutine is never resumed, so give it one that outlives the wait.

#include "Platform/Async/MainThread.h"
#include "Platform/Async/SerialQueue.h"

#include <QPointer>

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

namespace qm {

template <typename T>
class QueueCall {
public:
    QueueCall(SerialQueue& queue, QObject* context, std::function<T()> work)
        : queue_(queue), context_(context), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The awaiter lives in the suspended coroutine's frame until it is resumed.
        queue_.async([this, handle, context = context_] {
            result_.emplace(work_());
            postTo(context.data(), [handle] { handle.resume(); });
        });
    }
    T await_resume() { return std::move(*result_); }

private:
    SerialQueue& queue_;
    QPointer<QObject> context_;
    std::function<T()> work_;
    std::optional<T> result_;
};

template <typename Work>
auto callOn(SerialQueue& queue, QObject* context, Work&& work)
{
    using T = std::invoke_result_t<Work&>;
    return QueueCall<T>(queue, context, std::function<T()>(std::forward<Work>(work)));
}

}  // namespace qm
