/*
 * Starts counting at construction and, while running, owns a repeating timer that asks its view to
 * repaint.
 */
#include "App/DesignSystem/Effects/Timeline.h"

#include "Platform/Async/SerialQueue.h"

namespace qm {

Timeline::Timeline(QWidget* view, Clock& clock) : view_(view), clock_(clock), start_(clock.uptime()) {}

Timeline::~Timeline() = default;

void Timeline::setRunning(bool running)
{
    if (running == isRunning())
        return;
    if (!running) {
        timer_->stop();
        timer_.reset();
        return;
    }
    // The callback holds its own guarded pointer, so a destroyed view is skipped.
    QPointer<QWidget> view = view_;
    timer_ = std::make_unique<RepeatingTimer>(clock_, view_.data(), frameInterval, [view] {
        if (view)
            view->update();
    });
}

}  // namespace qm
