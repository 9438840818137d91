#include "Platform/Async/SerialQueue.h"

#include "Platform/Async/MainThread.h"

#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace qm {

struct SerialQueue::Thread {
    std::thread thread;
    QObject* context = nullptr;   // lives on `thread`, deleted there when the loop ends
    QEventLoop* loop = nullptr;   // likewise
    std::thread::id id;
};

SerialQueue::SerialQueue(QString label, Clock& clock)
    : label_(std::move(label)), clock_(clock), thread_(std::make_shared<Thread>())
{
    std::promise<void> ready;
    auto started = ready.get_future();
    auto state = thread_;
    const QByteArray name = label_.toUtf8().left(15);  // the kernel keeps 15 bytes
    state->thread = std::thread([state, name, label = label_, &ready] {
        pthread_setname_np(pthread_self(), name.constData());
        QThread::currentThread()->setObjectName(label);
        QEventLoop loop;
        QObject context;
        state->loop = &loop;
        state->context = &context;
        state->id = std::this_thread::get_id();
        ready.set_value();
        loop.exec();
        // Work that was queued behind the quit request is dropped with the context.
        state->context = nullptr;
        state->loop = nullptr;
    });
    started.wait();
}

SerialQueue::~SerialQueue()
{
    auto state = thread_;
    // Quit behind everything already posted, so the queue drains first.
    postTo(state->context, [state] { state->loop->quit(); });
    if (std::this_thread::get_id() == state->id)
        state->thread.detach();
    else
        state->thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    postTo(thread_->context, std::move(work));
}

TimerHandle SerialQueue::after(double delay, std::function<void()> work)
{
    return clock_.schedule(thread_->context, delay, std::move(work));
}

void SerialQueue::drain()
{
    if (isCurrent())
        return;
    std::promise<void> done;
    auto finished = done.get_future();
    async([&done] { done.set_value(); });
    finished.wait();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_->id; }

QObject* SerialQueue::context() const { return thread_->context; }

struct RepeatingTimer::State : std::enable_shared_from_this<State> {
    Clock& clock;
    QPointer<QObject> context;
    double interval;
    std::function<void()> tick;
    std::mutex lock;  // guards `stopped` and `pending`
    bool stopped = false;
    TimerHandle pending;

    State(Clock& c, QObject* ctx, double i, std::function<void()> t)
        : clock(c), context(ctx), interval(i), tick(std::move(t)) {}

    void arm()
    {
        std::weak_ptr<State> weak = shared_from_this();
        std::lock_guard guard(lock);
        if (stopped)
            return;
        pending = clock.schedule(context, interval, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard guard(self->lock);
                if (self->stopped)
                    return;
            }
            self->tick();
            self->arm();
        });
    }
};

RepeatingTimer::RepeatingTimer(Clock& clock, QObject* context, double interval, std::function<void()> tick)
    : state_(std::make_shared<State>(clock, context, interval, std::move(tick)))
{
    state_->arm();
}

RepeatingTimer::~RepeatingTimer() { stop(); }

void RepeatingTimer::stop()
{
    std::lock_guard guard(state_->lock);
    state_->stopped = true;
    state_->pending.cancel();
}

}  // namespace qm
