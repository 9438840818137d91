#pragma once
// Blending between two colours, for colours that animate from one token to another.

#include <QColor>

namespace qm {

// The colour `t` of the way from `from` to `to`, channel by channel (alpha too). A spring may
// overshoot, so `t` may leave 0...1: each channel is kept inside what a colour holds.
QColor mixColors(const QColor& from, const QColor& to, double t);

}  // namespace qm
