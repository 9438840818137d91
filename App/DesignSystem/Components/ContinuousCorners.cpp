#include "App/DesignSystem/Components/ContinuousCorners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm {

namespace {

// How far the easing reaches along each edge, as a fraction of the radius beyond it.
constexpr qreal smoothing = 0.6;

// One corner's measures: it starts `extent` from the corner; the first cubic runs from the
// edge to the arc with handles a and a + b along the edge, ending at (a + b + c, d).
struct CornerMeasures {
    qreal radius;
    qreal extent;
    qreal a, b, c, d;
    qreal arcDegrees;
};

CornerMeasures measure(qreal radius, qreal limit)
{
    radius = std::clamp(radius, qreal(0), limit);
    qreal ease = smoothing;
    if (radius > 0 && (1 + ease) * radius > limit)
        ease = std::max(qreal(0), limit / radius - 1);
    const qreal degrees = std::numbers::pi / 180;
    const qreal extent = (1 + ease) * radius;
    const qreal arcDegrees = 90 * (1 - ease);
    const qreal arcChord = std::sin(arcDegrees / 2 * degrees) * radius * std::numbers::sqrt2;
    const qreal alpha = (90 - arcDegrees) / 2;
    const qreal arcToEdgeTangent = radius * std::tan(alpha / 2 * degrees);
    const qreal beta = 45 * ease;
    const qreal c = arcToEdgeTangent * std::cos(beta * degrees);
    const qreal d = c * std::tan(beta * degrees);
    const qreal b = (extent - arcChord - c - d) / 3;
    return {radius, extent, 2 * b, b, c, d, arcDegrees};
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const CornerMeasures m = measure(radius, std::min(rect.width(), rect.height()) / 2);
    if (m.radius <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), btm = rect.bottom();
    const qreal e = m.extent, a = m.a, b = m.b, c = m.c, d = m.d, rad = m.radius;
    const qreal arcStart = 45 + m.arcDegrees / 2;  // the arc is symmetric about the diagonal

    path.moveTo(l + e, t);
    // top right
    path.lineTo(r - e, t);
    path.cubicTo(r - e + a, t, r - e + a + b, t, r - e + a + b + c, t + d);
    path.arcTo(QRectF(r - 2 * rad, t, 2 * rad, 2 * rad), arcStart, -m.arcDegrees);
    path.cubicTo(r, t + e - a - b, r, t + e - a, r, t + e);
    // bottom right
    path.lineTo(r, btm - e);
    path.cubicTo(r, btm - e + a, r, btm - e + a + b, r - d, btm - e + a + b + c);
    path.arcTo(QRectF(r - 2 * rad, btm - 2 * rad, 2 * rad, 2 * rad), -45 + m.arcDegrees / 2, -m.arcDegrees);
    path.cubicTo(r - e + a + b, btm, r - e + a, btm, r - e, btm);
    // bottom left
    path.lineTo(l + e, btm);
    path.cubicTo(l + e - a, btm, l + e - a - b, btm, l + e - a - b - c, btm - d);
    path.arcTo(QRectF(l, btm - 2 * rad, 2 * rad, 2 * rad), 225 + m.arcDegrees / 2, -m.arcDegrees);
    path.cubicTo(l, btm - e + a + b, l, btm - e + a, l, btm - e);
    // top left
    path.lineTo(l, t + e);
    path.cubicTo(l, t + e - a, l, t + e - a - b, l + d, t + e - a - b - c);
    path.arcTo(QRectF(l, t, 2 * rad, 2 * rad), 135 + m.arcDegrees / 2, -m.arcDegrees);
    path.cubicTo(l + e - a - b, t, l + e - a, t, l + e, t);
    path.closeSubpath();
    return path;
}

QPainterPath innerBorderPath(const QRectF& rect, qreal radius, qreal lineWidth)
{
    const qreal inset = lineWidth / 2;
    return continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(qreal(0), radius - inset));
}

}  // namespace qm
