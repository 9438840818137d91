/*
 * Runs one timer while the spring moves. animateTo starts it only if none is running. Each frame
 * steps the spring by the clock time since the last frame, reports the value and drops the timer
 * once settled.
 */
#include "App/DesignSystem/Effects/SpringAnimation.h"

#include "Platform/Async/SerialQueue.h"

namespace qm {

SpringAnimation::SpringAnimation(double response, double dampingFraction, double value,
                                 std::function<void(double)> onValue, Clock& clock, QObject* parent)
    : QObject(parent), spring_(response, dampingFraction, value), onValue_(std::move(onValue)), clock_(clock)
{
}

SpringAnimation::~SpringAnimation() = default;

void SpringAnimation::animateTo(double target)
{
    spring_.retarget(target);
    if (timer_)
        return;
    // Timed from here, so the first frame steps by the real elapsed time.
    lastFrame_ = clock_.uptime();
    timer_ = std::make_unique<RepeatingTimer>(clock_, this, frameInterval, [this] { frame(); });
}

void SpringAnimation::jumpTo(double value)
{
    stop();
    spring_.reset(value);
    if (onValue_)
        onValue_(value);
}

void SpringAnimation::frame()
{
    const double now = clock_.uptime();
    spring_.advance(now - lastFrame_);
    lastFrame_ = now;
    const bool settled = spring_.settle();
    // The settled, snapped value is still reported before stopping.
    if (onValue_)
        onValue_(spring_.value());
    if (settled)
        stop();
}

void SpringAnimation::stop()
{
    if (timer_)
        timer_->stop();
    timer_.reset();
}

}  // namespace qm
