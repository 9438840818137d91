#pragma once
// The six places along the edges of the watched picture where the viewer's toolbar can rest.
// The raw values are what the "ToolbarSpot" setting stores.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace qm {

enum class ToolbarSpot { topLeading, top, topTrailing, bottomLeading, bottom, bottomTrailing };

namespace toolbarSpot {

// Every spot, in case order (the order ties are broken in).
inline constexpr std::array<ToolbarSpot, 6> all{ToolbarSpot::topLeading,    ToolbarSpot::top,
                                                ToolbarSpot::topTrailing,   ToolbarSpot::bottomLeading,
                                                ToolbarSpot::bottom,        ToolbarSpot::bottomTrailing};

QString rawValue(ToolbarSpot spot);
// Exactly the six raw values; nothing for any other text.
std::optional<ToolbarSpot> fromRawValue(const QString& text);

// The spot's anchor as fractions of the container's width and height, from its top left.
QPointF anchor(ToolbarSpot spot);

// The spot whose anchor in a container of `size` is nearest to `point` (points, origin top
// left); on a tie the earlier spot in case order.
ToolbarSpot nearest(QPointF point, QSizeF size);

}  // namespace toolbarSpot

}  // namespace qm
