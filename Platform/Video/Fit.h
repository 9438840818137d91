#pragma once
// The rectangle in which a picture is shown inside an area, keeping its aspect ratio and
// centred: what the display layer's resize-aspect gravity shows.

#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <optional>

namespace qm::video {

// Nothing when the picture or the area has no positive width or height.
inline std::optional<QRectF> fitRect(QSizeF picture, QSizeF area)
{
    if (!(picture.width() > 0 && picture.height() > 0 && area.width() > 0 && area.height() > 0))
        return std::nullopt;
    const double scale = std::min(area.height() / picture.height(), area.width() / picture.width());
    const double w = picture.width() * scale;
    const double h = picture.height() * scale;
    return QRectF((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

}  // namespace qm::video
