#include "App/Marks/MarkLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {

namespace {

constexpr int strokeShadowRadius = 2;
constexpr double strokeShadowOpacity = 0.5;
constexpr int dotShadowRadius = 3;
constexpr double dotShadowOpacity = 0.45;

// From the layer's bottom-left coordinates to the painter's top-left ones.
QTransform flip(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

QPen roundPen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A pointer dot: a 16-point circle in the slot's colour with a white rim and a soft shadow.
void drawDot(QPainter& painter, QPointF centre, const QColor& color)
{
    const double radius = MarkLayer::dotDiameter / 2;
    painter.setPen(Qt::NoPen);
    for (int i = dotShadowRadius; i >= 1; --i) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, dotShadowOpacity / (dotShadowRadius + 1)));
        painter.drawEllipse(centre, radius + i, radius + i);
    }
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2));
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
}

}  // namespace

void MarkLayer::sync(const MarkBoard& board, const QRectF& rect, bool flipped)
{
    const auto map = [&](QPointF p) {
        const double y = flipped ? 1 - p.y() : p.y();
        return QPointF(rect.x() + p.x() * rect.width(), rect.y() + y * rect.height());
    };
    const bool sameMapping = rect == mappedRect_ && flipped == mappedFlipped_;
    mappedRect_ = rect;
    mappedFlipped_ = flipped;
    std::size_t count = 0;
    for (Sublayer& layer : sublayers_)
        layer.order = count++;
    std::size_t changed = nothing;
    const auto note = [&](std::size_t order) { changed = std::min(changed, order); };
    const auto append = [&](Sublayer layer) {
        layer.order = count++;
        note(layer.order);
        return sublayers_.insert(sublayers_.end(), std::move(layer));
    };

    QSet<QUuid> seen;
    for (const auto& stroke : board.strokes()) {
        if (stroke.points.empty())
            continue;
        seen.insert(stroke.id);
        auto found = strokeLayers_.find(stroke.id);
        if (found == strokeLayers_.end())
            found = strokeLayers_.insert(stroke.id, append(Sublayer{Sublayer::Kind::stroke, stroke.slot, {}, {}, 0}));
        Sublayer& layer = *found.value();
        const auto have = static_cast<std::size_t>(layer.points.size());
        if (sameMapping && have <= stroke.points.size()) {
            // A stroke only ever grows at its end: map just the points it gained, so drawing a
            // long stroke costs each new point once rather than the whole stroke again.
            if (have == stroke.points.size())
                continue;
            for (std::size_t i = have; i < stroke.points.size(); ++i)
                layer.points.append(map(stroke.points[i]));
            note(layer.order);
            continue;
        }
        QPolygonF points;
        points.reserve(static_cast<qsizetype>(stroke.points.size()));
        for (const QPointF& p : stroke.points)
            points.append(map(p));
        if (layer.points != points) {
            layer.points = std::move(points);
            note(layer.order);
        }
    }
    for (auto it = strokeLayers_.begin(); it != strokeLayers_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        note(it.value()->order);
        sublayers_.erase(it.value());
        it = strokeLayers_.erase(it);
    }

    for (const auto& [slot, point] : board.pointers()) {
        auto found = pointerLayers_.find(slot);
        if (found == pointerLayers_.end())
            found = pointerLayers_.emplace(slot, append(Sublayer{Sublayer::Kind::pointer, slot, {}, {}, 0})).first;
        Sublayer& layer = *found->second;
        const QPointF position = map(point);
        if (layer.position != position) {
            layer.position = position;
            note(layer.order);
        }
    }
    for (auto it = pointerLayers_.begin(); it != pointerLayers_.end();) {
        if (board.pointers().contains(it->first)) {
            ++it;
            continue;
        }
        note(it->second->order);
        sublayers_.erase(it->second);
        it = pointerLayers_.erase(it);
    }

    // Entries below the lowest change keep their places, so their drawing stays good.
    changedFrom_ = std::min(changedFrom_, changed);
}

void MarkLayer::paint(QPainter& painter, const QSizeF& size) const
{
    if (size.isEmpty() || sublayers_.empty())
        return;  // nothing to show: not even a blit of empty pixels per frame
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (changedFrom_ != nothing || composedSize_ != size || composedRatio_ != ratio)
        compose(size, ratio);
    painter.save();
    painter.setTransform(flip(size.height()), true);
    painter.drawImage(QPointF(0, 0), composed_);
    painter.restore();
}

void MarkLayer::compose(const QSizeF& size, qreal ratio) const
{
    if (composedSize_ != size || composedRatio_ != ratio) {
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        for (QImage* image : {&composed_, &below_, &halo_}) {
            *image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image->setDevicePixelRatio(ratio);
        }
        composedSize_ = size;
        composedRatio_ = ratio;
        below_.fill(Qt::transparent);
        belowCount_ = 0;
        changedFrom_ = 0;
    }

    const std::size_t from = std::min(changedFrom_, sublayers_.size());
    if (from < belowCount_) {
        below_.fill(Qt::transparent);
        belowCount_ = 0;
    }
    draw(below_, belowCount_, from);
    belowCount_ = from;

    std::memcpy(composed_.bits(), below_.constBits(), static_cast<std::size_t>(below_.sizeInBytes()));
    draw(composed_, from, sublayers_.size());
    changedFrom_ = nothing;
}

// Draws the entries from `from` up to (not including) `to` over what `target` holds.
void MarkLayer::draw(QImage& target, std::size_t from, std::size_t to) const
{
    if (from >= to)
        return;
    const QTransform toPainter = flip(composedSize_.height());
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    auto layer = std::next(sublayers_.cbegin(), static_cast<std::ptrdiff_t>(from));
    for (std::size_t i = from; i < to; ++i, ++layer) {
        const QColor color = MarkBoard::color(layer->slot);
        if (layer->kind == Sublayer::Kind::stroke)
            drawStroke(painter, toPainter.map(layer->points), color);
        else
            drawDot(painter, toPainter.map(layer->position), color);
    }
}

// A soft black halo (the shadow at offset zero) under a round line. One point is a dot, as a
// round cap alone draws it (the painter skips a line of zero length). `points` are in painter
// coordinates. The halo is drawn opaque on the scratch image and faded as a whole before it is
// laid down: translucent wide lines cost the painter many times more.
void MarkLayer::drawStroke(QPainter& painter, const QPolygonF& points, const QColor& color) const
{
    const auto line = [&](QPainter& on, const QColor& ink, double width) {
        if (points.size() == 1) {
            on.setPen(Qt::NoPen);
            on.setBrush(ink);
            on.drawEllipse(points.front(), width / 2, width / 2);
        } else {
            on.setPen(roundPen(ink, width));
            on.setBrush(Qt::NoBrush);
            on.drawPolyline(points);
        }
    };

    const double margin = strokeWidth / 2 + strokeShadowRadius + 1;
    const QRect area = points.boundingRect()
                           .adjusted(-margin, -margin, margin, margin)
                           .intersected(QRectF(QPointF(0, 0), composedSize_))
                           .toAlignedRect();
    if (area.isEmpty())
        return;
    {
        QPainter halo(&halo_);
        halo.setCompositionMode(QPainter::CompositionMode_Source);
        halo.fillRect(area, Qt::transparent);
        halo.setCompositionMode(QPainter::CompositionMode_SourceOver);
        halo.setRenderHint(QPainter::Antialiasing);
        line(halo, Qt::black, strokeWidth + 2 * strokeShadowRadius);
        // A blur of this radius spreads the shadow over about twice its width: half the opacity.
        halo.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        halo.fillRect(area, QColor::fromRgbF(0, 0, 0, strokeShadowOpacity / 2));
    }
    const QRectF source(area.x() * composedRatio_, area.y() * composedRatio_, area.width() * composedRatio_,
                        area.height() * composedRatio_);
    painter.drawImage(QRectF(area), halo_, source);
    line(painter, color, strokeWidth);
}

}  // namespace qm
