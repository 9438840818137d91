#pragma once
// The four-step corner scale of every surface.

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace qm {

enum class Radius { small, medium, large, extraLarge };

// Corner radius in points, looked up by the case's position.
inline constexpr std::array<qreal, 4> radiusPoints{4, 6, 10, 16};

constexpr qreal points(Radius radius) { return radiusPoints[std::size_t(radius)]; }

}  // namespace qm
