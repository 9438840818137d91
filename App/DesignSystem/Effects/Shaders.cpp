#include "App/DesignSystem/Effects/Shaders.h"

#include "App/DesignSystem/Theme/Cockpit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::shaders {

namespace {

double fraction(double x) { return x - std::floor(x); }

double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

}  // namespace

Rgba searchingSignal(QPointF position, Rgba color, double time, QSizeF size)
{
    const double radius = std::min(size.width(), size.height()) / 2;
    if (radius <= 0)
        return color;
    const double dx = position.x() - size.width() / 2, dy = position.y() - size.height() / 2;
    const double d = std::sqrt(dx * dx + dy * dy) / radius;  // 0 at the centre, 1 at the rim
    constexpr double period = 1.6;                           // seconds between two rings
    double light = 0;
    for (int ring = 0; ring < 2; ++ring) {
        const double phase = fraction(time / period + ring * 0.5);
        const double width = 0.09 + 0.05 * phase;
        const double band = std::exp(-(d - phase) * (d - phase) / (2 * width * width));
        light = std::max(light, band * (1 - phase));
    }
    const double breathe = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * time / period);
    const double core = smoothstep(0.30 + 0.04 * breathe, 0.18, d);
    const double strength = std::clamp(0.18 + 0.82 * std::max(light, core), 0.0, 1.0);
    return {color.r, color.g, color.b, float(color.a * strength)};
}

QPointF toolbarSquish(QPointF position, QSizeF size, double progress)
{
    if (size.width() <= 0 || size.height() <= 0)
        return position;
    // sin(π p) is 0 at both ends and at most 1 in size, also when a spring overshoots.
    const double amount = std::sin(std::numbers::pi * progress);
    const double ux = std::clamp((position.x() - size.width() / 2) / (size.width() / 2), -1.0, 1.0);
    const double uy = std::clamp((position.y() - size.height() / 2) / (size.height() / 2), -1.0, 1.0);
    // Sampling farther out pinches the picture towards the middle, most at the ends and along
    // the top and bottom edges, like a bar squeezed between two fingers.
    const double dx = maxOffset * amount * ux * (0.55 + 0.45 * uy * uy);
    const double dy = maxOffset * amount * uy * 0.5 * (1 - 0.6 * ux * ux);
    return {position.x() + std::clamp(dx, -maxOffset, maxOffset), position.y() + std::clamp(dy, -maxOffset, maxOffset)};
}

Rgba cockpitAurora(QPointF position, Rgba color, double time, QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return color;
    const double u = position.x() / size.width(), v = position.y() / size.height();
    // Two slow curtains, each a soft band around a wavy line.
    const double wave1 = 0.30 + 0.07 * std::sin(u * 3.1 + time * 0.23) + 0.03 * std::sin(u * 7.3 - time * 0.31);
    const double wave2 = 0.42 + 0.05 * std::sin(u * 2.2 - time * 0.17 + 1.3);
    const double band1 = std::exp(-std::pow((v - wave1) / 0.13, 2)) * (0.6 + 0.4 * std::sin(u * 2.3 + time * 0.19));
    const double band2 = std::exp(-std::pow((v - wave2) / 0.20, 2)) * (0.5 + 0.5 * std::sin(u * 1.7 - time * 0.13 + 2.0));
    // A glow centred where the still backdrop has its own.
    const double gx = (u - 0.5) * size.width(), gy = (v - 0.32) * size.height();
    const double reach = 0.6 * std::max(size.width(), size.height());
    const double glow = std::pow(std::max(0.0, 1 - std::sqrt(gx * gx + gy * gy) / reach), 2);
    const double strength = std::clamp(0.10 * band1 + 0.06 * band2 + 0.14 * glow, 0.0, 0.3);
    const std::uint32_t accent = Cockpit::accent.dark();
    const float ar = float((accent >> 16) & 0xFF) / 255, ag = float((accent >> 8) & 0xFF) / 255,
                ab = float(accent & 0xFF) / 255;
    const float s = float(strength);
    return {color.r + (ar - color.r) * s, color.g + (ag - color.g) * s, color.b + (ab - color.b) * s, color.a};
}

}  // namespace qm::shaders
