/*
 * Converts toolbar spots to and from their stored text and places each spot on a unit square;
 * nearest scales those anchors to the container and picks the closest one by straight-line
 * distance.
 */
#include "App/ToolbarSpot.h"

#include <cmath>

namespace qm::toolbarSpot {

QString rawValue(ToolbarSpot spot)
{
    switch (spot) {
    case ToolbarSpot::topLeading: return QStringLiteral("topLeading");
    case ToolbarSpot::top: return QStringLiteral("top");
    case ToolbarSpot::topTrailing: return QStringLiteral("topTrailing");
    case ToolbarSpot::bottomLeading: return QStringLiteral("bottomLeading");
    case ToolbarSpot::bottom: return QStringLiteral("bottom");
    case ToolbarSpot::bottomTrailing: return QStringLiteral("bottomTrailing");
    }
    // Reached only for a value outside the six enumerators; the empty text then matches no spot in
    // fromRawValue.
    return {};
}

std::optional<ToolbarSpot> fromRawValue(const QString& text)
{
    for (ToolbarSpot spot : all) {
        if (rawValue(spot) == text)
            return spot;
    }
    return std::nullopt;
}

QPointF anchor(ToolbarSpot spot)
{
    switch (spot) {
    case ToolbarSpot::topLeading: return {0, 0};
    case ToolbarSpot::top: return {0.5, 0};
    case ToolbarSpot::topTrailing: return {1, 0};
    case ToolbarSpot::bottomLeading: return {0, 1};
    case ToolbarSpot::bottom: return {0.5, 1};
    case ToolbarSpot::bottomTrailing: return {1, 1};
    }
    return {};
}

ToolbarSpot nearest(QPointF point, QSizeF size)
{
    ToolbarSpot best = ToolbarSpot::topLeading;
    // Strict less-than keeps the earlier spot on ties. Example: in a 100×50 container the point
    // (25, 10) is about 26.9 from both topLeading (0, 0) and top (50, 0), so topLeading wins.
    double bestDistance = INFINITY;
    for (ToolbarSpot spot : all) {
        const QPointF a = anchor(spot);
        const double distance = std::hypot(point.x() - a.x() * size.width(), point.y() - a.y() * size.height());
        if (distance < bestDistance) {
            best = spot;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace qm::toolbarSpot
