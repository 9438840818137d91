#pragma once
// The one place where a global point becomes a root-window pixel: rounded down, kept inside
// its display (a point at the display's far edge would otherwise land on its neighbour), then
// moved by where global (0, 0) lies on the root window.

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace qm::input {

inline QPoint rootPoint(QPointF global, QRect display, QPoint rootOrigin)
{
    const auto inside = [](double v, int low, int high) {
        if (!std::isfinite(v))
            return low;
        return int(std::clamp(std::floor(v), double(low), double(high)));
    };
    const int x = inside(global.x(), display.left(), display.left() + std::max(display.width(), 1) - 1);
    const int y = inside(global.y(), display.top(), display.top() + std::max(display.height(), 1) - 1);
    return QPoint(x, y) + rootOrigin;
}

}  // namespace qm::input
