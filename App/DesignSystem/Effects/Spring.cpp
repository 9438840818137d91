/*
 * Advances a damped spring by the closed-form solution for its displacement from the target. It
 * picks the under-, critically or over-damped formula by the damping fraction, which the
 * constructor keeps from going below zero.
 */
#include "App/DesignSystem/Effects/Spring.h"

#include <cmath>
#include <numbers>

namespace qm {

Spring::Spring(double response, double dampingFraction, double value)
    : response_(response), damping_(dampingFraction < 0 ? 0 : dampingFraction), value_(value), target_(value)
{
}

void Spring::retarget(double target) { target_ = target; }

void Spring::reset(double value)
{
    value_ = target_ = value;
    velocity_ = 0;
}

void Spring::advance(double seconds)
{
    // Zero or negative steps leave the spring unchanged.
    if (seconds <= 0)
        return;
    if (response_ <= 0) {  // no time to move: arrive at once
        value_ = target_;
        velocity_ = 0;
        return;
    }
    const double omega = 2 * std::numbers::pi / response_;
    const double zeta = damping_;
    // Everything is solved for displacement from the target, so retargeting only shifts x0 while
    // the velocity carries over.
    const double x0 = value_ - target_;
    const double v0 = velocity_;
    const double t = seconds;
    double x, v;
    if (zeta < 1) {
        // wd is the damped angular frequency; for example, response 1 and damping 0.6 give ω ≈
        // 6.28 and wd ≈ 5.03.
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double b = (v0 + zeta * omega * x0) / wd;
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        x = decay * (x0 * c + b * s);
        v = decay * ((b * wd - zeta * omega * x0) * c - (x0 * wd + zeta * omega * b) * s);
    } else if (zeta == 1) {
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        x = (x0 + b * t) * decay;
        v = (v0 - omega * b * t) * decay;
    } else {
        // r1 and r2 are two real, negative roots; c1 and c2 are fitted to the starting
        // displacement and velocity.
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    }
    value_ = target_ + x;
    velocity_ = v;
}

bool Spring::settle(double tolerance)
{
    if (std::abs(value_ - target_) > tolerance || std::abs(velocity_) > tolerance)
        return false;
    value_ = target_;
    velocity_ = 0;
    return true;
}

}  // namespace qm
