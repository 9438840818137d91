#pragma once
// Drives one number with a `Spring`, a frame every 16 ms of the given clock, until it settles.

#include "App/DesignSystem/Effects/Spring.h"
#include "Platform/Async/Clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace qm {

class RepeatingTimer;

class SpringAnimation : public QObject {
    Q_OBJECT
public:
    // `onValue` runs with every new value (on this object's thread).
    SpringAnimation(double response, double dampingFraction, double value, std::function<void(double)> onValue,
                    Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SpringAnimation() override;

    double value() const { return spring_.value(); }
    bool isRunning() const { return timer_ != nullptr; }

    // Springs towards `target`, keeping the current velocity.
    void animateTo(double target);
    // Jumps to `value` without motion.
    void jumpTo(double value);

    static constexpr double frameInterval = 0.016;

private:
    void frame();
    void stop();

    Spring spring_;
    std::function<void(double)> onValue_;
    Clock& clock_;
    double lastFrame_ = 0;
    std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace qm
