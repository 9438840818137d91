/*
 * Linear blend of two colours in floating-point RGBA, clamped channel by channel.
 */
#include "App/DesignSystem/Theme/ColorMix.h"

#include <algorithm>

namespace qm {

QColor mixColors(const QColor& from, const QColor& to, double t)
{
    // Example: t = 1.5 from 0.2 to 0.8 gives 0.2 + 0.6 × 1.5 = 1.1, clamped to 1.0.
    const auto channel = [t](double a, double b) { return float(std::clamp(a + (b - a) * t, 0.0, 1.0)); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

}  // namespace qm
