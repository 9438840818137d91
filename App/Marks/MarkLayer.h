#pragma once
// Draws one board's strokes and pointer dots. `sync` lays the board out in the layer's own
// coordinates (origin bottom left, y up, as the video view measures them) and keeps one entry per
// stroke id and per pointer slot; `paint` draws them into a painter that works in those same
// coordinates (as `VideoOverlay::paint` is given one), through a single flip to the top-left
// pixels it keeps. Entries keep their order of first appearance, so newer marks lie above older
// ones. GUI thread only.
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

    // Paints everything into `painter`, which works in layer coordinates (origin bottom left,
    // y up, logical pixels) over an area of `size`.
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
        QPolygonF points;   // stroke: the mapped points, layer coordinates
        QPointF position;   // pointer: the pointed spot, layer coordinates
        std::size_t order = 0;  // place from the bottom when the current `sync` began
    };
    using Entry = std::list<Sublayer>::iterator;
    static constexpr std::size_t nothing = std::numeric_limits<std::size_t>::max();

    void compose(const QSizeF& size, qreal pixelRatio) const;
    void draw(QImage& target, std::size_t from, std::size_t to) const;
    void drawStroke(QPainter& painter, const QPolygonF& points, const QColor& color) const;

    std::list<Sublayer> sublayers_;  // bottom to top
    QHash<QUuid, Entry> strokeLayers_;
    std::map<std::uint8_t, Entry> pointerLayers_;

    // What was drawn, kept between paints (top-left pixels of the painted area).
    QRectF mappedRect_;  // what the kept points were mapped into by the last `sync`
    bool mappedFlipped_ = false;
    mutable std::size_t changedFrom_ = 0;  // lowest entry changed since the last compose; `nothing` if none
    mutable QSizeF composedSize_;
    mutable qreal composedRatio_ = 0;
    mutable QImage composed_;              // everything, as last painted
    mutable QImage below_;                 // the lowest `belowCount_` entries alone
    mutable std::size_t belowCount_ = 0;
    mutable QImage halo_;                  // scratch for one stroke's shadow at a time
};

}  // namespace qm
