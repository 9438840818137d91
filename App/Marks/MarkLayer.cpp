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

// Past this many noted areas between two paints (a board emptied at once) a paint redraws
// everything: the pixels that changed are most of the picture anyway.
constexpr std::size_t mostDamaged = 65536;
// A segment's band is noted in pieces at most this long, so that a long segment notes the
// pixels near it, not its bounds.
constexpr double bandPiece = 2 * strokeReach;
// A paint on a budget redraws what waits in square pieces of at most this many pixels a side,
// and charges each what it did: one piece at most can overrun the budget.
constexpr int pieceSide = 64;
// What a paint's work costs, in units of about a nanosecond here: each piece (its painters'
// state; its clearing is charged by area on top), each stroke segment drawn (line and shadow,
// each stroked and filled: the most of it), each pointer dot, each pixel of a stroke's shadow
// pass (cleared, faded, laid down) and each run looked at.
constexpr std::size_t pieceCost = 5000;
constexpr std::size_t segmentCost = 5000;
constexpr std::size_t dotCost = 20000;
constexpr std::size_t shadowPixelCost = 3;
constexpr std::size_t runCost = 4;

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
            if (want == 1)
                damage(reachOf(layer.points, 0, 0, strokeReach));
            for (qsizetype i = std::max<qsizetype>(have - 1, 0); i + 1 < want; ++i)
                damageSegment(layer.points[i], layer.points[i + 1]);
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

void MarkLayer::damageSegment(QPointF a, QPointF b)
{
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / bandPiece)));
    for (int i = 0; i < pieces; ++i) {
        const QPointF from = a + (b - a) * (static_cast<double>(i) / pieces);
        const QPointF to = a + (b - a) * (static_cast<double>(i + 1) / pieces);
        damage(QRectF(from, to).normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach));
    }
}

void MarkLayer::damageEntry(const Sublayer& layer)
{
    if (layer.kind == Sublayer::Kind::pointer) {
        damage(dotReachAt(layer.position));
        return;
    }
    for (const Run& run : layer.runs)
        damage(run.reach);
}

// Runs of up to `runSegments` segments whose points stay within `runSpan` either way, and a
// longer segment in equal pieces no longer than that; each run shares its first point with the
// end of the one before, so together they trace the stroke. Where a run ends depends only on
// the points up to there, so a stroke measured as it grows has the runs of one measured at
// once. A stroke of one point is a single run of that point.
void MarkLayer::measureRuns(Sublayer& layer, qsizetype had)
{
    const QPolygonF& points = layer.points;
    const qsizetype count = points.size();
    if (count == 1 || had <= 1) {
        layer.runs.clear();
    } else {
        // The last run may grow; the pieces of a cut segment are measured again together.
        const qsizetype last = layer.runs.back().from;
        while (!layer.runs.empty() && layer.runs.back().from == last)
            layer.runs.pop_back();
    }
    if (count == 1) {
        layer.runs.push_back(Run{0, 0, 0, 1, reachOf(points, 0, 0, strokeReach)});
        return;
    }
    qsizetype from = layer.runs.empty() ? 0 : layer.runs.back().to;
    while (from < count - 1) {
        const QPointF a = points[from];
        const QPointF b = points[from + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length > runSpan) {
            const int pieces = static_cast<int>(std::ceil(length / runSpan));
            for (int i = 0; i < pieces; ++i) {
                const double start = static_cast<double>(i) / pieces;
                const double end = static_cast<double>(i + 1) / pieces;
                const QPointF p = a + (b - a) * start;
                const QPointF q = a + (b - a) * end;
                const QRectF reach =
                    QRectF(p, q).normalized().adjusted(-strokeReach, -strokeReach, strokeReach, strokeReach);
                layer.runs.push_back(Run{from, from + 1, start, end, reach});
            }
            ++from;
            continue;
        }
        double left = std::min(a.x(), b.x());
        double right = std::max(a.x(), b.x());
        double bottom = std::min(a.y(), b.y());
        double top = std::max(a.y(), b.y());
        qsizetype to = from + 1;
        while (to < count - 1 && to - from < runSegments) {
            const QPointF next = points[to + 1];
            const double l = std::min(left, next.x());
            const double r = std::max(right, next.x());
            const double d = std::min(bottom, next.y());
            const double t = std::max(top, next.y());
            if (r - l > runSpan || t - d > runSpan)
                break;
            left = l;
            right = r;
            bottom = d;
            top = t;
            ++to;
        }
        layer.runs.push_back(Run{from, to, 0, 1, reachOf(points, from, to, strokeReach)});
        from = to;
    }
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
    if (damagedAll_)
        waiting_ = QRegion(whole);
    else
        waiting_ += damagedPixels();
    damaged_.clear();
    damagedAll_ = false;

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
    if (pieces.empty())
        return;
    QPainter painter(&composed_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainter halo(&halo_);
    halo.setRenderHint(QPainter::Antialiasing);
    std::size_t spent = 0;
    QRegion drawn;
    for (const QRect& piece : pieces) {
        if (spent >= budget && !drawn.isEmpty())
            break;
        spent += redraw(painter, halo, piece);
        drawn += piece;
        resumeRow_ = piece.bottom() + 1 < whole.height() ? piece.bottom() + 1 : 0;
    }
    waiting_ -= drawn;
    redrawn_ = std::move(drawn);
}

QRegion MarkLayer::damagedPixels() const
{
    const QRect whole(QPoint(0, 0), composed_.size());
    const QTransform toPainter = flip(composedSize_.height());
    const qreal ratio = composedRatio_;
    std::vector<QRegion> parts;
    parts.reserve(damaged_.size());
    for (const QRectF& area : damaged_) {
        const QRectF shown = toPainter.mapRect(area);
        const QRect pixels = QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio, shown.height() * ratio)
                                 .toAlignedRect()
                                 .intersected(whole);
        if (!pixels.isEmpty())
            parts.emplace_back(pixels);
    }
    // United pairwise, so that many small areas cost n log n, not n squared; overlapping ones
    // become one, so no pixel is drawn twice, and far apart ones stay apart.
    for (std::size_t step = 1; step < parts.size(); step *= 2)
        for (std::size_t i = 0; i + step < parts.size(); i += 2 * step)
            parts[i] += parts[i + step];
    return parts.empty() ? QRegion() : parts.front();
}

// Draws afresh the kept image's `pixels`: cleared, then every entry that reaches into them, in
// order, clipped to them. Returns what it cost (see `pieceCost`).
std::size_t MarkLayer::redraw(QPainter& painter, QPainter& halo, const QRect& pixels) const
{
    const QRectF clip(pixels.x() / composedRatio_, pixels.y() / composedRatio_, pixels.width() / composedRatio_,
                      pixels.height() / composedRatio_);
    const QTransform toPainter = flip(composedSize_.height());
    const QRectF clipInLayer = toPainter.mapRect(clip);
    painter.setClipRect(clip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(clip, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    std::size_t cost = pieceCost + static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height());
    for (const Sublayer& layer : sublayers_) {
        if (layer.kind == Sublayer::Kind::stroke) {
            cost += drawStroke(painter, halo, layer, clip);
        } else if (dotReachAt(layer.position).intersects(clipInLayer)) {
            drawDot(painter, toPainter.map(layer.position), MarkBoard::color(layer.slot));
            cost += dotCost;
        }
    }
    return cost;
}

// A soft black halo (the shadow at offset zero) under a round line, of the runs that reach into
// `clip` (painter coordinates); `halo` paints on the scratch image. One point is a dot, as a
// round cap alone draws it (the painter skips a line of zero length). The halo is drawn opaque
// on the scratch image and faded as a whole before it is laid down: translucent wide lines cost
// the painter many times more, and where runs overlap the opaque halo stays one shadow.
// Returns what it cost.
std::size_t MarkLayer::drawStroke(QPainter& painter, QPainter& halo, const Sublayer& layer, const QRectF& clip) const
{
    const QTransform toPainter = flip(composedSize_.height());
    const QRectF clipInLayer = toPainter.mapRect(clip);
    std::vector<QPolygonF> runs;
    QRectF reach;
    qsizetype segments = 0;
    for (const Run& run : layer.runs) {
        if (!run.reach.intersects(clipInLayer))
            continue;
        reach |= run.reach;
        segments += std::max<qsizetype>(run.to - run.from, 1);
        if (run.start == 0 && run.end == 1) {
            runs.push_back(toPainter.map(layer.points.mid(run.from, run.to - run.from + 1)));
        } else {
            const QPointF a = layer.points[run.from];
            const QPointF b = layer.points[run.to];
            runs.push_back(toPainter.map(QPolygonF{a + (b - a) * run.start, a + (b - a) * run.end}));
        }
    }
    std::size_t cost = layer.runs.size() * runCost;
    if (runs.empty())
        return cost;
    const QRect area = toPainter.mapRect(reach)
                           .intersected(clip)
                           .intersected(QRectF(QPointF(0, 0), composedSize_))
                           .toAlignedRect();
    if (area.isEmpty())
        return cost;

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
    const auto areaPixels = static_cast<std::size_t>(source.width() * source.height());
    return cost + static_cast<std::size_t>(segments) * segmentCost + areaPixels * shadowPixelCost;
}

}  // namespace qm
