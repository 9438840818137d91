#pragma once
// A chain of GUI-thread coroutine bodies that run one at a time, in the order they were
// enqueued. A body keeps its place while it is suspended: the next one starts only when it has
// returned. A body that throws, or whose caller stops waiting, never holds up later bodies.
// Use from one thread only (the GUI thread).

#include "Platform/Async/MainThread.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

class TaskChain {
public:
    // Enters the chain now (in call order) and runs `body` once every earlier body has finished.
    template <typename T>
    QCoro::Task<T> enqueue(std::function<QCoro::Task<T>()> body)
    {
        auto previous = std::exchange(tail_, std::make_shared<Gate>());
        return runAfter<T>(std::move(previous), tail_, std::move(body));
    }

    // True while some body has not finished.
    bool busy() const { return !tail_->isOpen(); }

private:
    // Opens once its link has finished; wakes the next link on a later turn of the event loop,
    // so a finishing body never runs the next one inside its own stack.
    class Gate {
    public:
        Gate() = default;
        bool isOpen() const { return open_; }
        void open()
        {
            open_ = true;
            for (auto handle : std::exchange(waiters_, {}))
                postTo(guiContext(), [handle] { handle.resume(); });
        }
        auto wait()
        {
            struct Awaiter {
                Gate& gate;
                bool await_ready() const noexcept { return gate.open_; }
                void await_suspend(std::coroutine_handle<> handle) { gate.waiters_.push_back(handle); }
                void await_resume() const noexcept {}
            };
            return Awaiter{*this};
        }

    private:
        bool open_ = false;
        std::vector<std::coroutine_handle<>> waiters_;
    };

    struct Opener {
        std::shared_ptr<Gate> gate;
        ~Opener() { gate->open(); }
    };

    template <typename T>
    static QCoro::Task<T> runAfter(std::shared_ptr<Gate> previous, std::shared_ptr<Gate> mine,
                                   std::function<QCoro::Task<T>()> body)
    {
        Opener opener{std::move(mine)};  // opens for the next link however this one ends
        co_await previous->wait();
        previous.reset();
        co_return co_await body();
    }

    std::shared_ptr<Gate> tail_ = [] {
        auto gate = std::make_shared<Gate>();
        gate->open();
        return gate;
    }();
};

}  // namespace qm
