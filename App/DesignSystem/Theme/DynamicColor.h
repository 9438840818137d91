#pragma once
// A colour with a light and a dark value that follows the appearance by itself: it is resolved
// each time it is painted, so a change of appearance needs only a repaint.

#include "Platform/Appearance/Appearance.h"

#include <QColor>

#include <cstdint>

namespace qm {

class DynamicColor {
public:
    // `light` and `dark` hold 0xRRGGBB in their low 24 bits; `opacity` is the alpha of both.
    constexpr DynamicColor(std::uint32_t light, std::uint32_t dark, double opacity)
        : light_(light & 0xFFFFFFu), dark_(dark & 0xFFFFFFu), opacity_(opacity) {}

    // The value for one appearance: the dark value for dark, the light value otherwise.
    QColor resolve(ColorScheme scheme) const
    {
        const std::uint32_t rgb = scheme == ColorScheme::dark ? dark_ : light_;
        return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                                float((rgb & 0xFF) / 255.0), float(opacity_));
    }

    // The value for the process's current appearance.
    QColor color() const { return resolve(Appearance::shared().scheme()); }
    operator QColor() const { return color(); }  // NOLINT: a token reads as a colour where one is painted

    // The same token, fainter: its opacity multiplied by `factor` (a shade at the point of use).
    constexpr DynamicColor opacity(double factor) const { return DynamicColor(light_, dark_, opacity_ * factor); }

    constexpr std::uint32_t light() const { return light_; }
    constexpr std::uint32_t dark() const { return dark_; }
    constexpr double opacity() const { return opacity_; }

    constexpr bool operator==(const DynamicColor&) const = default;

private:
    std::uint32_t light_;
    std::uint32_t dark_;
    double opacity_;
};

}  // namespace qm
