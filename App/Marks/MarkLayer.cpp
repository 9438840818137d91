#include "App/Marks/MarkLayer.h"

#include <QPainter>
#include <QPen>
#include <QSet>
#include <QTransform>

namespace qm {

namespace {

// A soft shadow at offset zero, approximated by widening passes of faint black.
void strokeShadow(QPainter& painter, const QPainterPath& path, double width, int radius, double opacity)
{
    for (int i = radius; i >= 1; --i) {
        QPen pen(QColor::fromRgbF(0, 0, 0, opacity / (radius + 1)), width + 2 * i, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

void dotShadow(QPainter& painter, QPointF centre, double radius, int blur, double opacity)
{
    painter.setPen(Qt::NoPen);
    for (int i = blur; i >= 1; --i) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, opacity / (blur + 1)));
        painter.drawEllipse(centre, radius + i, radius + i);
    }
}

}  // namespace

void MarkLayer::sync(const MarkBoard& board, const QRectF& rect, bool flipped)
{
    const auto map = [&](QPointF p) {
        const double y = flipped ? 1 - p.y() : p.y();
        return QPointF(rect.x() + p.x() * rect.width(), rect.y() + y * rect.height());
    };

    QSet<QUuid> seen;
    for (const auto& stroke : board.strokes()) {
        if (stroke.points.empty())
            continue;
        seen.insert(stroke.id);
        auto found = strokeLayers_.find(stroke.id);
        if (found == strokeLayers_.end())
            found = strokeLayers_.insert(
                stroke.id, sublayers_.insert(sublayers_.end(), Sublayer{Sublayer::Kind::stroke, stroke.slot, {}, false, {}}));
        // The painter skips a line of zero length, so a one-point stroke becomes its round cap.
        QPainterPath path;
        const bool dot = stroke.points.size() == 1;
        if (dot) {
            path.addEllipse(map(stroke.points.front()), strokeWidth / 2, strokeWidth / 2);
        } else {
            path.moveTo(map(stroke.points.front()));
            for (std::size_t i = 1; i < stroke.points.size(); ++i)
                path.lineTo(map(stroke.points[i]));
        }
        found.value()->path = std::move(path);
        found.value()->dot = dot;
    }
    for (auto it = strokeLayers_.begin(); it != strokeLayers_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        sublayers_.erase(it.value());
        it = strokeLayers_.erase(it);
    }

    for (const auto& [slot, point] : board.pointers()) {
        auto found = pointerLayers_.find(slot);
        if (found == pointerLayers_.end())
            found = pointerLayers_.emplace(
                slot, sublayers_.insert(sublayers_.end(), Sublayer{Sublayer::Kind::pointer, slot, {}, false, {}})).first;
        found->second->position = map(point);
    }
    for (auto it = pointerLayers_.begin(); it != pointerLayers_.end();) {
        if (board.pointers().contains(it->first)) {
            ++it;
            continue;
        }
        sublayers_.erase(it->second);
        it = pointerLayers_.erase(it);
    }
}

void MarkLayer::paint(QPainter& painter, const QSizeF& size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The one flip from the layer's bottom-left coordinates to the painter's top-left ones.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, size.height()), true);

    const double dotRadius = dotDiameter / 2;
    for (const Sublayer& layer : sublayers_) {
        const QColor color = MarkBoard::color(layer.slot);
        if (layer.kind == Sublayer::Kind::stroke) {
            strokeShadow(painter, layer.path, layer.dot ? 0 : strokeWidth, 2, 0.5);
            if (layer.dot)
                painter.fillPath(layer.path, color);
            else
                painter.strokePath(layer.path, QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
            dotShadow(painter, layer.position, dotRadius, 3, 0.45);
            painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2));
            painter.setBrush(color);
            painter.drawEllipse(layer.position, dotRadius, dotRadius);
        }
    }
    painter.restore();
}

}  // namespace qm
