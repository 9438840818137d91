#include "App/Marks/MarkLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

constexpr int strokeShadowRadius = 2;
constexpr double strokeShadowOpacity = 0.5;
constexpr int dotShadowRadius = 3;
constexpr double dotShadowOpacity = 0.45;

// How far a stroke's and a dot's drawing reaches beyond its points, shadow and smoothing included.
constexpr double strokeReach = MarkLayer::strokeWidth / 2 + strokeShadowRadius + 1;
constexpr double dotReach = MarkLayer::dotDiameter / 2 + dotShadowRadius + 1;

// Past this many noted changes a paint simply redraws everything.
constexpr std::size_t mostDamaged = 256;
// Past this many separate areas a paint redraws their bounds at once.
constexpr std::size_t mostRedrawnRects = 64;
// A paint on a budget redraws a large area in square pieces of at most this many pixels a side;
// each piece costs at least this much of the budget (its painters, clearing, the scan of every
// entry), so pieces with little in them cannot make a paint long either.
constexpr int pieceSide = 128;
constexpr std::size_t pieceOverhead = 50;

// From the layer's bottom-left coordinates to the painter's top-left ones, and back.
QTransform flip(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

QPen roundPen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The bounds of `points[from]` to `points[to]` (both included), widened by `reach`.
QRectF reachOf(const QPolygonF& points, qsizetype from, qsizetype to, double reach)
{
    double left = points[from].x();
    double right = left;
    double bottom = points[from].y();
    double top = bottom;
    for (qsizetype i = from + 1; i <= to; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        bottom = std::min(bottom, points[i].y());
        top = std::max(top, points[i].y());
    }
    return QRectF(left - reach, bottom - reach, right - left + 2 * reach, top - bottom + 2 * reach);
}

QRectF dotReachAt(QPointF position)
{
    return QRectF(position.x() - dotReach, position.y() - dotReach, 2 * dotReach, 2 * dotReach);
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
    if (!sameMapping)
        damagedAll_ = true;  // every mark moves
    mappedRect_ = rect;
    mappedFlipped_ = flipped;
    const auto append = [&](Sublayer layer) { return sublayers_.insert(sublayers_.end(), std::move(layer)); };

    QSet<QUuid> seen;
    for (const auto& stroke : board.strokes()) {
        if (stroke.points.empty())
            continue;
        seen.insert(stroke.id);
        auto found = strokeLayers_.find(stroke.id);
        if (found == strokeLayers_.end())
            found = strokeLayers_.insert(stroke.id, append(Sublayer{Sublayer::Kind::stroke, stroke.slot, {}, {}, {}}));
        Sublayer& layer = *found.value();
        const auto have = layer.points.size();
        const auto want = static_cast<qsizetype>(stroke.points.size());
        if (sameMapping && have <= want) {
            // A stroke only ever grows at its end: map just the points it gained, and what
            // changes on screen is its new tail, from the last point it had.
            if (have == want)
                continue;
            for (qsizetype i = have; i < want; ++i)
                layer.points.append(map(stroke.points[static_cast<std::size_t>(i)]));
            measureRuns(layer, have);
            damage(reachOf(layer.points, std::max<qsizetype>(have - 1, 0), want - 1, strokeReach));
            continue;
        }
        QPolygonF points;
        points.reserve(want);
        for (const QPointF& p : stroke.points)
            points.append(map(p));
        if (layer.points != points) {
            damageEntry(layer);
            layer.points = std::move(points);
            layer.runs.clear();
            measureRuns(layer, 0);
            damageEntry(layer);
        }
    }
    for (auto it = strokeLayers_.begin(); it != strokeLayers_.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        damageEntry(*it.value());
        sublayers_.erase(it.value());
        it = strokeLayers_.erase(it);
    }

    for (const auto& [slot, point] : board.pointers()) {
        auto found = pointerLayers_.find(slot);
        const QPointF position = map(point);
        if (found == pointerLayers_.end()) {
            pointerLayers_.emplace(slot, append(Sublayer{Sublayer::Kind::pointer, slot, {}, {}, position}));
            damage(dotReachAt(position));
            continue;
        }
        Sublayer& layer = *found->second;
        if (layer.position != position) {
            damage(dotReachAt(layer.position));
            layer.position = position;
            damage(dotReachAt(position));
        }
    }
    for (auto it = pointerLayers_.begin(); it != pointerLayers_.end();) {
        if (board.pointers().contains(it->first)) {
            ++it;
            continue;
        }
        damageEntry(*it->second);
        sublayers_.erase(it->second);
        it = pointerLayers_.erase(it);
    }

}

void MarkLayer::damage(const QRectF& area)
{
    if (damagedAll_)
        return;
    if (damaged_.size() == mostDamaged) {
        damaged_.clear();
        damagedAll_ = true;
        return;
    }
    damaged_.push_back(area);
}

void MarkLayer::damageEntry(const Sublayer& layer)
{
    if (layer.kind == Sublayer::Kind::pointer) {
        damage(dotReachAt(layer.position));
        return;
    }
    for (const QRectF& run : layer.runs)
        damage(run);
}

// Runs of `runSegments` segments; each shares its first point with the end of the one before, so
// together they trace the stroke. A stroke of one point is a single run of that point.
void MarkLayer::measureRuns(Sublayer& layer, qsizetype had)
{
    const qsizetype count = layer.points.size();
    if (count == 1 || had <= 1) {
        layer.runs.clear();
    } else {
        layer.runs.pop_back();  // the last run grows
    }
    if (count == 1) {
        layer.runs.push_back(reachOf(layer.points, 0, 0, strokeReach));
        return;
    }
    for (auto from = static_cast<qsizetype>(layer.runs.size()) * runSegments; from < count - 1; from += runSegments)
        layer.runs.push_back(reachOf(layer.points, from, std::min(from + runSegments, count - 1), strokeReach));
}

void MarkLayer::paint(QPainter& painter, const QSizeF& size, std::size_t budget) const
{
    if (size.isEmpty() || sublayers_.empty())
        return;  // nothing to show: not even a blit of empty pixels per frame
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (damagedAll_ || !damaged_.empty() || !waiting_.isEmpty() || composedSize_ != size || composedRatio_ != ratio)
        compose(size, ratio, budget);
    painter.save();
    painter.setTransform(flip(size.height()), true);
    painter.drawImage(QPointF(0, 0), composed_);
    painter.restore();
}

void MarkLayer::compose(const QSizeF& size, qreal ratio, std::size_t budget) const
{
    if (composedSize_ != size || composedRatio_ != ratio) {
        const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                           static_cast<int>(std::ceil(size.height() * ratio)));
        for (QImage* image : {&composed_, &halo_}) {
            *image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image->setDevicePixelRatio(ratio);
        }
        composedSize_ = size;
        composedRatio_ = ratio;
        damagedAll_ = true;
    }

    const QRect whole(QPoint(0, 0), composed_.size());
    std::vector<QRect> areas;
    if (damagedAll_) {
        areas.push_back(whole);
    } else {
        const QTransform toPainter = flip(size.height());
        for (const QRectF& area : damaged_) {
            const QRectF shown = toPainter.mapRect(area);
            QRect pixels = QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio, shown.height() * ratio)
                               .toAlignedRect()
                               .intersected(whole);
            if (pixels.isEmpty())
                continue;
            // Overlapping areas become one, so no pixel is drawn twice; far apart ones stay apart.
            for (auto it = areas.begin(); it != areas.end();) {
                if (it->intersects(pixels)) {
                    pixels |= *it;
                    areas.erase(it);
                    it = areas.begin();
                } else {
                    ++it;
                }
            }
            areas.push_back(pixels);
        }
        if (areas.size() > mostRedrawnRects) {
            QRect bounds;
            for (const QRect& pixels : areas)
                bounds |= pixels;
            areas.assign(1, bounds);
        }
    }
    damaged_.clear();
    damagedAll_ = false;
    for (const QRect& pixels : areas)
        waiting_ += pixels;

    // Piece by piece, from where the last paint stopped, until the budget is spent: one paint
    // always makes progress, and while changes keep coming no part of the picture waits for ever.
    const bool unlimited = budget == std::numeric_limits<std::size_t>::max();
    std::vector<QRect> pieces;
    for (const QRect& area : waiting_) {
        if (unlimited) {
            pieces.push_back(area);
            continue;
        }
        for (int y = area.top(); y <= area.bottom(); y += pieceSide)
            for (int x = area.left(); x <= area.right(); x += pieceSide)
                pieces.push_back(QRect(x, y, std::min(pieceSide, area.right() + 1 - x),
                                       std::min(pieceSide, area.bottom() + 1 - y)));
    }
    std::stable_sort(pieces.begin(), pieces.end(), [this](const QRect& a, const QRect& b) {
        return (a.top() < resumeRow_) < (b.top() < resumeRow_);
    });
    redrawn_ = QRegion();
    std::size_t spent = 0;
    for (const QRect& piece : pieces) {
        if (spent >= budget && !redrawn_.isEmpty())
            break;
        spent += redraw(piece) + pieceOverhead;
        redrawn_ += piece;
        waiting_ -= piece;
        resumeRow_ = piece.bottom() + 1 < whole.height() ? piece.bottom() + 1 : 0;
    }
}

// Draws afresh the kept image's `pixels`: cleared, then every entry that reaches into them, in
// order, clipped to them. Returns what it cost: the stroke segments and dots drawn.
std::size_t MarkLayer::redraw(const QRect& pixels) const
{
    const QRectF clip(pixels.x() / composedRatio_, pixels.y() / composedRatio_, pixels.width() / composedRatio_,
                      pixels.height() / composedRatio_);
    const QTransform toPainter = flip(composedSize_.height());
    const QRectF clipInLayer = toPainter.mapRect(clip);
    QPainter painter(&composed_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(clip, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainter halo(&halo_);
    halo.setRenderHint(QPainter::Antialiasing);
    std::size_t cost = 0;
    for (const Sublayer& layer : sublayers_) {
        const QColor color = MarkBoard::color(layer.slot);
        if (layer.kind == Sublayer::Kind::stroke) {
            cost += drawStroke(painter, halo, layer, clip);
        } else if (dotReachAt(layer.position).intersects(clipInLayer)) {
            drawDot(painter, toPainter.map(layer.position), color);
            ++cost;
        }
    }
    return cost;
}

// A soft black halo (the shadow at offset zero) under a round line, of the runs that reach into
// `clip` (painter coordinates); `halo` paints on the scratch image. One point is a dot, as a round cap alone draws it (the painter
// skips a line of zero length). The halo is drawn opaque on the scratch image and faded as a
// whole before it is laid down: translucent wide lines cost the painter many times more, and
// where runs overlap the opaque halo stays one shadow.
std::size_t MarkLayer::drawStroke(QPainter& painter, QPainter& halo, const Sublayer& layer, const QRectF& clip) const
{
    const QTransform toPainter = flip(composedSize_.height());
    const QRectF clipInLayer = toPainter.mapRect(clip);
    std::vector<QPolygonF> runs;
    QRectF reach;
    const qsizetype last = layer.points.size() - 1;
    for (std::size_t k = 0; k < layer.runs.size(); ++k) {
        if (!layer.runs[k].intersects(clipInLayer))
            continue;
        reach |= layer.runs[k];
        const auto from = static_cast<qsizetype>(k) * runSegments;
        runs.push_back(toPainter.map(layer.points.mid(from, std::min(from + runSegments, last) - from + 1)));
    }
    if (runs.empty())
        return 0;
    const QRect area = toPainter.mapRect(reach)
                           .intersected(clip)
                           .intersected(QRectF(QPointF(0, 0), composedSize_))
                           .toAlignedRect();
    if (area.isEmpty())
        return 0;

    const auto line = [&](QPainter& on, const QColor& ink, double width) {
        for (const QPolygonF& points : runs) {
            if (points.size() == 1) {
                on.setPen(Qt::NoPen);
                on.setBrush(ink);
                on.drawEllipse(points.front(), width / 2, width / 2);
            } else {
                on.setPen(roundPen(ink, width));
                on.setBrush(Qt::NoBrush);
                on.drawPolyline(points);
            }
        }
    };
    halo.setClipRect(area);
    halo.setCompositionMode(QPainter::CompositionMode_Source);
    halo.fillRect(area, Qt::transparent);
    halo.setCompositionMode(QPainter::CompositionMode_SourceOver);
    line(halo, Qt::black, strokeWidth + 2 * strokeShadowRadius);
    // A blur of this radius spreads the shadow over about twice its width: half the opacity.
    halo.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    halo.fillRect(area, QColor::fromRgbF(0, 0, 0, strokeShadowOpacity / 2));
    const QRectF source(area.x() * composedRatio_, area.y() * composedRatio_, area.width() * composedRatio_,
                        area.height() * composedRatio_);
    painter.drawImage(QRectF(area), halo_, source);
    line(painter, MarkBoard::color(layer.slot), strokeWidth);
    return runs.size() * runSegments;
}

}  // namespace qm
