#pragma once
// The one clock seam. Uptime is CLOCK_MONOTONIC in seconds; host time stamps are its
// milliseconds truncated to 32 bits; wall-clock time is only for what is shown or stored.
// Delayed work goes through the clock so tests advance a ManualClock instead of sleeping.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qm {

// Cancels one piece of scheduled work. Copies share the same cancellation; an empty handle
// cancels nothing. Work whose context object is gone never runs either.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const { if (cancelled_) cancelled_->store(true); }
    bool isActive() const { return cancelled_ && !cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds of monotonic system uptime.
    virtual double uptime() const = 0;
    // Wall-clock time, for display and storage only.
    virtual QDateTime wallNow() const = 0;

    // Milliseconds of uptime truncated to 32 bits, as carried by video and cursor messages.
    std::uint32_t hostTimeMs() const;

    // Runs `work` on `context`'s thread once `delay` seconds of this clock have passed.
    virtual TimerHandle schedule(QObject* context, double delay, std::function<void()> work) = 0;

    // The process's real clock.
    static Clock& system();
};

// Converts uptime seconds to the 32-bit host time stamp.
std::uint32_t hostTimeMs(double uptimeSeconds);

class SystemClock final : public Clock {
public:
    double uptime() const override;
    QDateTime wallNow() const override;
    TimerHandle schedule(QObject* context, double delay, std::function<void()> work) override;
};

// A clock that only moves when a test says so. Work scheduled on it runs, in due order, on its
// context's thread when `advance` passes its due time (queued when that is another thread).
class ManualClock final : public Clock {
public:
    explicit ManualClock(double startUptime = 1000.0,
                         QDateTime startWall = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));

    double uptime() const override;
    QDateTime wallNow() const override;
    TimerHandle schedule(QObject* context, double delay, std::function<void()> work) override;

    // Moves both uptime and wall time forward and runs the work that fell due.
    void advance(double seconds);
    // Steps only the wall clock (a user changing the time); uptime does not move.
    void stepWall(double seconds);
    // Number of scheduled items not yet run or cancelled.
    int pending() const;

private:
    struct Item {
        double due;
        std::uint64_t order;
        QPointer<QObject> context;
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    mutable std::mutex lock_;  // guards every field below
    double uptime_;
    QDateTime wall_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Item> items_;
};

}  // namespace qm
