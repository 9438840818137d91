#pragma once
// Draws one board's strokes and pointer dots. `sync` lays the board out in the layer's own
// coordinates (origin bottom left, y up, as the video overlay measures them) and keeps one
// entry per stroke id and per pointer slot; `paint` draws them through a single flip into a
// painter whose area has the given size. Entries keep their order of first appearance, so newer
// marks lie above older ones. GUI thread only.

#include "App/Marks/MarkBoard.h"

#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <list>
#include <map>

class QPainter;

namespace qm {

class MarkLayer final {
public:
    // Shows exactly the board's strokes and pointers, mapped into `rect` (layer coordinates).
    // With `flipped`, normalized y (counted from the top) runs down from the rectangle's top.
    void sync(const MarkBoard& board, const QRectF& rect, bool flipped);

    // Paints everything into `painter`, whose area of `size` has the layer's origin at its
    // bottom left.
    void paint(QPainter& painter, const QSizeF& size) const;

    std::size_t strokeCount() const { return static_cast<std::size_t>(strokeLayers_.size()); }
    std::size_t pointerCount() const { return pointerLayers_.size(); }

    // Look of the marks, in points.
    static constexpr double strokeWidth = 3;
    static constexpr double dotDiameter = 16;

private:
    struct Sublayer {
        enum class Kind { stroke, pointer };
        Kind kind = Kind::stroke;
        std::uint8_t slot = 0;
        QPainterPath path;  // stroke: through the mapped points
        bool dot = false;   // stroke of one point: drawn as the round cap alone would draw it
        QPointF position;   // pointer: the pointed spot
    };
    using Entry = std::list<Sublayer>::iterator;

    std::list<Sublayer> sublayers_;  // bottom to top
    QHash<QUuid, Entry> strokeLayers_;
    std::map<std::uint8_t, Entry> pointerLayers_;
};

}  // namespace qm
