#pragma once
// A damped spring, as animations are declared: a response (seconds of one undamped oscillation)
// and a damping fraction (1 = critically damped, below 1 overshoots). With ω = 2π / response and
// ζ the damping fraction it moves by x'' = -ω²(x - target) - 2ζωx'. Solved exactly, so any step
// length gives the same path; a new target keeps the current velocity.

namespace qm {

class Spring {
public:
    Spring(double response, double dampingFraction, double value = 0);

    double value() const { return value_; }
    double velocity() const { return velocity_; }
    double target() const { return target_; }
    double response() const { return response_; }
    double dampingFraction() const { return damping_; }

    // Heads for `target` from where it is now, keeping its velocity.
    void retarget(double target);
    // Jumps to `value` and rests there.
    void reset(double value);
    // Moves `seconds` further along its path.
    void advance(double seconds);
    // At rest on the target: within `tolerance` of it and slower than `tolerance` per second.
    // A settled spring snaps to its target.
    bool settle(double tolerance = 1e-3);

private:
    double response_;
    double damping_;
    double value_;
    double velocity_ = 0;
    double target_;
};

}  // namespace qm
