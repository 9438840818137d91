/*
 * Draws the arrangement map and turns the mouse into selection and move requests. Every paint
 * first runs `advanceAnimations`, which notes a selection change and moves each display's dot
 * spring. It then draws the background, the grid and the tiles from `tiles()`, which rebuilds the
 * layout from the source's current bounds each time. A press records the tile, the point and the
 * press-time bounds and scale. A move past `dragThreshold` lifts and offsets the tile. A release
 * either selects or hands `onMove` an origin computed from the press-time values. `timeline_`
 * keeps frames coming only while something animates.
 */
#include "App/ArrangementMap/ArrangementMap.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/ColorMix.h"
#include "App/Marks/MarkBoard.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qm {

namespace {

constexpr double kTileRadius = 7;
constexpr double kBackgroundRadius = 12;
constexpr double kGridStep = 22;
constexpr double kDot = 7;
constexpr double kDotSpacing = 3;
constexpr double kDotPadding = 5;
constexpr double kContentPadding = 5;
constexpr double kLineSpacing = 3;
// The smallest fraction of its pixel size that `shrunkToFit` lets a font reach.
constexpr double kShrinkLimit = 0.6;

// The ease-out curve: a cubic Bézier through (0, 0), (0.58, 1) to (1, 1).
double easeOut(double t)
{
    // Built once on first use and shared by every map. The clamp keeps progress within 0 to 1;
    // with `selectedAt_` at its -1e9 start the raw value is huge, which reads as finished.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// `font` made smaller, down to 0.6 of its size, so that `text` fits `width`.
QFont shrunkToFit(QFont font, const QString& text, double width)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // Text that fits, or measures nothing (such as an empty title), keeps the font and avoids
    // dividing by zero below.
    if (natural <= width || natural <= 0)
        return font;
    const int size = font.pixelSize();
    const double factor = std::max(kShrinkLimit, width / natural);
    // Example: size 11 and text 150 wide for a width of 100 gives a factor of 0.667 and max(ceil
    // 6.6, floor 7.3) = 7. For a width of 50 the factor stops at 0.6, so the font stays at 7.
    font.setPixelSize(std::max(int(std::ceil(size * kShrinkLimit)), int(std::floor(size * factor))));
    return font;
}

}  // namespace

ArrangementMap::ArrangementMap(Source source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), timeline_(this, *source_.clock), lastFrame_(source_.clock->uptime())
{
    // The height stays at the size hint: 168 + 2×10 = 188.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
}

QSize ArrangementMap::sizeHint() const { return {400, canvasHeight + 2 * padding}; }

// Wide enough for one tile at its 52-point minimum width inside the padding.
QSize ArrangementMap::minimumSizeHint() const { return {2 * padding + 52, canvasHeight + 2 * padding}; }

QRectF ArrangementMap::canvas() const
{
    // The canvas is inset by the padding on every side and always 168 high. A widget narrower than
    // 20 gets a canvas of width 0.
    return QRectF(padding, padding, std::max(0, width() - 2 * padding), canvasHeight);
}

ArrangementLayout ArrangementMap::layout() const
{
    std::vector<QRect> rects;
    for (const CaptureDisplay& display : source_.displays())
        rects.push_back(source_.bounds ? source_.bounds(display.id).value_or(display.bounds) : display.bounds);
    return ArrangementLayout::make(rects, canvas().size());
}

std::vector<ArrangementMap::Tile> ArrangementMap::tiles() const
{
    // Keeps the display list so that each rectangle can be paired back with its id by index.
    const std::vector<CaptureDisplay> displays = source_.displays();
    std::vector<QRect> rects;
    for (const CaptureDisplay& display : displays)
        rects.push_back(source_.bounds ? source_.bounds(display.id).value_or(display.bounds) : display.bounds);
    const ArrangementLayout layout = ArrangementLayout::make(rects, canvas().size());
    std::vector<Tile> tiles;
    std::optional<Tile> lifted;  // the dragged tile lies above all others
    for (std::size_t i = 0; i < displays.size(); ++i) {
        // Each tile carries the current bounds in place of the listed ones. Its rectangle is moved
        // from canvas coordinates into widget coordinates.
        Tile tile{CaptureDisplay{displays[i].id, rects[i]}, layout.tile(rects[i]).translated(canvas().topLeft())};
        // The dragged tile is offset by the drag and held back, so it is appended last: painted on
        // top and hit-tested first.
        if (dragging_ == displays[i].id) {
            tile.rect.translate(translation_);
            lifted = tile;
        } else {
            tiles.push_back(tile);
        }
    }
    if (lifted)
        tiles.push_back(*lifted);
    return tiles;
}

std::optional<QRectF> ArrangementMap::tileRect(std::uint32_t display) const
{
    for (const Tile& tile : tiles())
        if (tile.display.id == display)
            return tile.rect;
    return std::nullopt;
}

std::optional<ArrangementMap::Tile> ArrangementMap::tileAt(QPointF point) const
{
    const std::vector<Tile> all = tiles();
    // Walks from the top of the stack down. The hit test uses the same rounded shape as the paint,
    // so clicks just outside a curved corner miss.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (continuousRoundedRect(it->rect, kTileRadius).contains(point))
            return *it;
    return std::nullopt;
}

void ArrangementMap::advanceAnimations()
{
    const double now = source_.clock->uptime();
    // Clamped so that a clock reading earlier than the last frame never runs the springs
    // backwards.
    const double elapsed = std::max(0.0, now - lastFrame_);
    lastFrame_ = now;
    bool moving = false;

    const std::optional<std::uint32_t> selection = source_.selection ? source_.selection() : std::nullopt;
    // A change remembers the old selection and its time, so `currentLook` can cross-fade both
    // tiles for `selectionSeconds`.
    if (selection != shownSelection_) {
        previousSelection_ = shownSelection_;
        shownSelection_ = selection;
        selectedAt_ = now;
    }
    moving = moving || now - selectedAt_ < selectionSeconds;

    std::map<std::uint32_t, Dots> next;
    for (const CaptureDisplay& display : source_.displays()) {
        auto found = dots_.find(display.id);
        // Springs carry over by display id. Displays missing from the list are dropped, because
        // only listed ones go into `next`.
        Dots row = found == dots_.end() ? Dots{} : std::move(found->second);
        const QList<std::uint8_t> marked = source_.marking ? source_.marking(display) : QList<std::uint8_t>{};
        if (!marked.isEmpty())
            row.marked = marked;  // a row on its way out keeps showing its last dots
        // Target 1 while the display has marked slots, 0 once it has none.
        row.shown.retarget(marked.isEmpty() ? 0 : 1);
        row.shown.advance(elapsed);
        moving = !row.shown.settle() || moving;
        next.emplace(display.id, std::move(row));
    }
    dots_ = std::move(next);
    // Frames run only while a fade or spring is still moving and the widget is visible.
    timeline_.setRunning(moving && isVisible());
}

ArrangementMap::Look ArrangementMap::lookOf(bool selected, int count)
{
    // The selected state wins over watched: the accent fill and a 2-point border, whatever the
    // viewer count.
    if (selected)
        return {QColor::fromRgbF(1, 1, 1, 0.96f), Cockpit::accent.color(), Cockpit::accent.color(), 2};
    if (count > 0)
        return {Cockpit::ink.color(), Cockpit::notice.opacity(0.22).color(), Cockpit::notice.opacity(0.7).color(), 1};
    return {Cockpit::inkSoft.color(), Cockpit::surface.color(), Cockpit::hairline.color(), 1};
}

ArrangementMap::Look ArrangementMap::currentLook(std::uint32_t display, int count) const
{
    const Look now = lookOf(shownSelection_ == display, count);
    const double t = easeOut((source_.clock->uptime() - selectedAt_) / selectionSeconds);
    // A tile that is neither the new nor the old selection, or a finished fade, gets its steady
    // look at once.
    if (t >= 1 || (shownSelection_ != display && previousSelection_ != display))
        return now;
    const Look before = lookOf(previousSelection_ == display, count);
    // Colours and border width move together. Halfway through the eased fade, a border going from
    // 1 to 2 is 1.5.
    return {mixColors(before.text, now.text, t), mixColors(before.fill, now.fill, t),
            mixColors(before.border, now.border, t), before.borderWidth + (now.borderWidth - before.borderWidth) * t};
}

void ArrangementMap::paintEvent(QPaintEvent*)
{
    // Runs first so that this frame's looks and dots use the selection and marking as they are
    // now.
    advanceAnimations();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = rect();
    const QPainterPath background = continuousRoundedRect(whole, kBackgroundRadius);
    painter.fillPath(background, Cockpit::canvas.color());
    painter.save();
    // The grid is clipped to the rounded background so it cannot spill past its corners. The inner
    // border is drawn after the grid, over it.
    painter.setClipPath(background);
    paintGrid(painter);
    painter.restore();
    paintInnerBorder(painter, whole, kBackgroundRadius, Cockpit::hairline, 1);
    for (const Tile& tile : tiles())
        paintTile(painter, tile);
}

void ArrangementMap::paintGrid(QPainter& painter) const
{
    QPainterPath grid;
    // Lines start one step in, so none lies on the widget's edge.
    for (double x = kGridStep; x < width(); x += kGridStep) {
        grid.moveTo(x, 0);
        grid.lineTo(x, height());
    }
    for (double y = kGridStep; y < height(); y += kGridStep) {
        grid.moveTo(0, y);
        grid.lineTo(width(), y);
    }
    painter.strokePath(grid, QPen(Cockpit::hairline.opacity(0.45).color(), 0.5));
}

void ArrangementMap::paintTile(QPainter& painter, const Tile& tile)
{
    const CaptureDisplay& display = tile.display;
    // Without a count callback every tile uses the unwatched look unless selected.
    const int count = source_.viewerCount ? source_.viewerCount(display) : 0;
    const Look look = currentLook(display.id, count);
    const QColor text = look.text;
    const QRectF box = tile.rect;
    painter.fillPath(continuousRoundedRect(box, kTileRadius), look.fill);
    paintInnerBorder(painter, box, kTileRadius, look.border, look.borderWidth);

    // The title over an optional keycap subtitle, centred, each on one line.
    const QRectF content = box.adjusted(kContentPadding, kContentPadding, -kContentPadding, -kContentPadding);
    const QString title = source_.title ? source_.title(display) : QString();
    const std::optional<QString> subtitle = source_.subtitle ? source_.subtitle(display) : std::nullopt;
    // The title shrinks to at most 0.6 of its size to fit the content width. Anything still too
    // wide is elided when drawn.
    const QFont titleFont = shrunkToFit(systemFont(11, QFont::DemiBold), title, content.width());
    const QFontMetricsF titleMetrics(titleFont);
    const double titleHeight = titleMetrics.height();
    QFont tagFont = KeycapTag::tagFont();
    double tagWidth = 0, tagHeight = 0;
    if (subtitle) {
        // The tag is 8 points wider and 4 taller than its text, so its text is fitted to 8 points
        // less than the content.
        tagFont = shrunkToFit(tagFont, *subtitle, content.width() - 8);
        const QFontMetricsF tagMetrics(tagFont);
        tagWidth = std::min(content.width(), tagMetrics.horizontalAdvance(*subtitle) + 8);
        tagHeight = tagMetrics.height() + 4;
    }
    const double stackHeight = titleHeight + (subtitle ? kLineSpacing + tagHeight : 0);
    // The title and tag are centred as one stack. A 15-point title and a 16-point tag make a
    // 34-point stack, including the 3-point spacing.
    double y = content.center().y() - stackHeight / 2;
    painter.save();
    // Clipped to the tile so text on a minimum-size tile cannot draw over its neighbours.
    painter.setClipRect(box);
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(QRectF(content.left(), y, content.width(), titleHeight), Qt::AlignCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, content.width()));
    if (subtitle) {
        y += titleHeight + kLineSpacing;
        const QRectF tag(content.center().x() - tagWidth / 2, y, tagWidth, tagHeight);
        KeycapTag::paint(painter, tag, QFontMetricsF(tagFont).elidedText(*subtitle, Qt::ElideRight, tagWidth - 8),
                         tagFont, Cockpit::ink.color());
    }
    painter.restore();

    // One dot per active viewer slot, in the order given, at the top trailing corner; the row
    // grows from its centre and fades in as it comes, and the reverse as it goes.
    const auto row = dots_.find(display.id);
    // Nothing is drawn without a row, while the row is fully hidden, or before any slot was ever
    // marked.
    if (row == dots_.end() || row->second.shown.value() <= 0 || row->second.marked.isEmpty())
        return;
    const QList<std::uint8_t>& marked = row->second.marked;
    // Keeps the scale above zero. The opacity below is clamped to 0 to 1, while the scale follows
    // the spring's value unclamped.
    const double shown = std::max(0.00001, row->second.shown.value());
    // For example, three dots take 3×7 + 2×3 = 27 points.
    const double rowWidth = marked.size() * kDot + (marked.size() - 1) * kDotSpacing;
    const QPointF centre(box.right() - kDotPadding - rowWidth / 2, box.top() + kDotPadding + kDot / 2);
    painter.save();
    painter.setOpacity(std::clamp(shown, 0.0, 1.0));
    // Translate, scale and translate back, so the row grows and shrinks about its own centre.
    painter.translate(centre);
    painter.scale(shown, shown);
    painter.translate(-centre);
    double x = box.right() - kDotPadding - kDot;
    // Drawn from the last slot leftwards from the corner, so the slots read in their given order
    // from left to right.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        const QRectF dot(x, box.top() + kDotPadding, kDot, kDot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));  // the dot's soft shadow
        painter.drawEllipse(dot.adjusted(-1, -1, 1, 1));
        painter.setBrush(MarkBoard::color(*it));
        painter.drawEllipse(dot);
        x -= kDot + kDotSpacing;
    }
    painter.restore();
}

void ArrangementMap::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a press; other buttons leave any press as it is.
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<Tile> tile = tileAt(event->position());
    if (!tile)
        return;
    // The press-time bounds and scale are kept so the drop is measured against them, even if the
    // layout changes mid-drag.
    press_ = Press{tile->display.id, event->position(), tile->display.bounds, layout().scale};
}

void ArrangementMap::mouseMoveEvent(QMouseEvent* event)
{
    if (!press_)
        return;
    const QPointF moved = event->position() - press_->at;
    // Before a drag begins, movement shorter than 6 points is ignored: (4, 4) measures 5.7 and is
    // ignored, while (5, 4) measures 6.4 and starts a drag. Once dragging, every move counts.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < dragThreshold)
        return;
    dragging_ = press_->display;
    translation_ = moved;
    // The dragged display is selected again on every move of the drag.
    if (source_.select)
        source_.select(press_->display);
    update();
}

void ArrangementMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !press_)
        return;
    const Press press = *press_;
    // Cleared before any callback, so later moves without a new press do nothing.
    press_.reset();
    if (!dragging_) {
        if (source_.select)
            source_.select(press.display);
        return;
    }
    // Measured from the release point itself rather than the last move.
    const QPointF translation = event->position() - press.at;
    // The owner moves the display first; then the map returns to rest and draws what is in force.
    if (source_.onMove)
        source_.onMove(press.display, ArrangementLayout::dropOrigin(press.bounds, translation, press.scale));
    // With the drag cleared, the next paint places the tile from whatever bounds the owner now
    // reports.
    dragging_.reset();
    translation_ = {};
    update();
}

}  // namespace qm
