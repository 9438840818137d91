#pragma once
// A named thread with its own Qt event loop. Work runs one item at a time in the order it was
// posted; Qt objects (sockets, timers, a QNetworkAccessManager) can live on it through
// `context()`. Delayed work goes through the clock seam.
//
// Destruction drains: work posted before the destructor still runs, then the thread ends.
// From another thread the destructor waits for that; from one of the queue's own tasks it
// cannot wait for itself, so the thread finishes on its own afterwards.

#include "Platform/Async/Clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qm {

class SerialQueue {
public:
    explicit SerialQueue(QString label, Clock& clock = Clock::system());
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    Clock& clock() const { return clock_; }

    // Queues work; FIFO with everything else posted to this queue.
    void async(std::function<void()> work);
    // Runs work on this queue after `delay` seconds of the queue's clock.
    TimerHandle after(double delay, std::function<void()> work);
    // Blocks the caller until everything posted so far has run. Not from the queue itself.
    void drain();

    bool isCurrent() const;
    // An object living on the queue's thread: the context for hops and for Qt objects.
    QObject* context() const;

private:
    struct Thread;
    QString label_;
    Clock& clock_;
    std::shared_ptr<Thread> thread_;
};

// A repeating timer on a context's thread, driven by a clock. Stops when destroyed.
class RepeatingTimer {
public:
    RepeatingTimer(Clock& clock, QObject* context, double interval, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qm
