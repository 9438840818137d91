#pragma once
// Draws one board's strokes and pointer dots. `sync` lays the board out in the layer's own
// coordinates (origin bottom left, y up, as the video overlay measures them) and keeps one
// entry per stroke id and per pointer slot; `paint` draws them through a single flip into a
// painter whose area has the given size. Entries keep their order of first appearance, so newer
// marks lie above older ones. GUI thread only.
//
// Painting happens at the video's frame rate while marks change far less often, and mostly at
// the top (the stroke being drawn, its pointer). So the drawn overlay is kept as an image, and so
// is everything below the lowest entry that changed: a change redraws only what lies above it.

#include "App/Marks/MarkBoard.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <limits>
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
    void paint(QPainter& painter, const QSizeF& size);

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
        QPolygonF points;   // stroke: the mapped points, layer coordinates
        QPointF position;   // pointer: the pointed spot, layer coordinates
        std::size_t order = 0;  // place from the bottom when the current `sync` began
    };
    using Entry = std::list<Sublayer>::iterator;
    static constexpr std::size_t nothing = std::numeric_limits<std::size_t>::max();

    void compose(const QSizeF& size, qreal pixelRatio);
    void draw(QImage& target, std::size_t from, std::size_t to);
    void drawStroke(QPainter& painter, const QPolygonF& points, const QColor& color);

    std::list<Sublayer> sublayers_;  // bottom to top
    QHash<QUuid, Entry> strokeLayers_;
    std::map<std::uint8_t, Entry> pointerLayers_;

    std::size_t changedFrom_ = 0;  // lowest entry changed since the last compose; `nothing` if none
    QSizeF composedSize_;
    qreal composedRatio_ = 0;
    QImage composed_;              // everything, as last painted
    QImage below_;                 // the lowest `belowCount_` entries alone
    std::size_t belowCount_ = 0;
    QImage halo_;                  // scratch for one stroke's shadow at a time
};

}  // namespace qm
