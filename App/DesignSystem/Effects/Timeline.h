#pragma once
// The frame clock of an animated view: while running it repaints its view every 16 ms of the
// clock; stopped, it schedules nothing. Its views run it only while they are visible and
// actually animating, so a hidden or still effect costs nothing.

#include "Platform/Async/Clock.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qm {

class RepeatingTimer;

class Timeline {
public:
    Timeline(QWidget* view, Clock& clock);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void setRunning(bool running);
    bool isRunning() const { return timer_ != nullptr; }

    // Seconds since the effect started (monotonic), the time its drawing function is given.
    double time() const { return clock_.uptime() - start_; }

    static constexpr double frameInterval = 0.016;

private:
    QPointer<QWidget> view_;
    Clock& clock_;
    double start_;
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace qm
