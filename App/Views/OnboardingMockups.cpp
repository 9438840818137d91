/*
 * Draws the onboarding's three feature-card pictures with QPainter from a few shared helpers:
 * capsules for content bars, a routine that centres parts laid out in a row, and the miniature
 * window, phone and hop dots. ShareMockup and ExtendMockup both centre a window, the dots and a
 * phone in a row 8 apart. ExtendMockup takes its window and extra screen from the static parts(),
 * so the same rectangles can be computed without painting. InteractMockup draws a screen, a
 * stroke, a pointer and a reaction at fixed offsets from the widget's centre.
 */
#include "App/Views/OnboardingMockups.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

namespace mockup {

namespace {

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& color)
{
    // A capsule: the corner radius is half the height, so both ends are full half-circles.
    painter.fillPath(continuousRoundedRect(rect, rect.height() / 2), color);
}

// A row of parts of the given widths, `spacing` apart, centred in `area`; the left edge of each.
std::vector<qreal> centredRow(const QRectF& area, std::initializer_list<qreal> widths, qreal spacing)
{
    // Gaps sit only between parts, hence one fewer than the widths. For widths {60, 18, 26} and
    // spacing 8 the row is 16 + 104 = 120 wide.
    qreal total = spacing * qreal(widths.size() - 1);
    for (const qreal width : widths)
        total += width;
    std::vector<qreal> lefts;
    // The row is centred as a whole: in an area 200 wide starting at 0 the first part begins at
    // (200 − 120) / 2 = 40, giving lefts 40, 108 and 134. A row wider than the area starts left of
    // it.
    qreal x = area.left() + (area.width() - total) / 2;
    for (const qreal width : widths) {
        lefts.push_back(x);
        x += width + spacing;
    }
    return lefts;
}

// The top that centres something of `height` vertically in `area`.
qreal centredTop(const QRectF& area, qreal height) { return area.top() + (area.height() - height) / 2; }

}  // namespace

void paintMiniWindow(QPainter& painter, const QRectF& frame, DynamicColor tint)
{
    painter.fillPath(continuousRoundedRect(frame, 4), Cockpit::surface.color());
    // The 1-point hairline is drawn inside the frame, on the same 4-point corners as the fill.
    paintInnerBorder(painter, frame, 4, Cockpit::hairline, 1);
    // The bars start 8 in from the top left, one 8 below the other, and the upper one is the more
    // opaque.
    const QPointF origin = frame.topLeft() + QPointF(8, 8);
    paintCapsule(painter, QRectF(origin, QSizeF(0.45 * frame.width(), 4)), tint.opacity(0.85).color());
    paintCapsule(painter, QRectF(origin + QPointF(0, 8), QSizeF(0.3 * frame.width(), 4)), tint.opacity(0.5).color());
}

void paintMiniPhone(QPainter& painter, QPointF topLeft, DynamicColor tint)
{
    const QRectF frame(topLeft, miniPhoneSize);
    painter.fillPath(continuousRoundedRect(frame, 4), Cockpit::surface.color());
    paintInnerBorder(painter, frame, 4, Cockpit::ink.opacity(0.8), 2);
    // The two 3-high bars and the 3 between them form a block 9 high that is centred: in a 40-high
    // phone it starts 15.5 down, and the second bar starts at 21.5.
    const qreal top = frame.top() + (frame.height() - (3 + 3 + 3)) / 2;
    // Each bar is centred by starting half its width left of the centre (9 of 18, 5.5 of 11).
    paintCapsule(painter, QRectF(frame.center().x() - 9, top, 18, 3), tint.opacity(0.85).color());
    paintCapsule(painter, QRectF(frame.center().x() - 5.5, top + 6, 11, 3), tint.opacity(0.5).color());
}

void paintHopDots(QPainter& painter, QPointF topLeft)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Cockpit::inkSoft.color());
    // Dots 4 wide at x 0, 7 and 14 span the 18 of hopDotsSize. The brush is cleared afterwards, so
    // the painter is left without a fill for whatever is drawn next.
    for (int index = 0; index < 3; ++index)
        painter.drawEllipse(QRectF(topLeft + QPointF(index * 7, 0), QSizeF(4, 4)));
    painter.setBrush(Qt::NoBrush);
}

}  // namespace mockup

using mockup::centredRow;
using mockup::centredTop;

ShareMockup::ShareMockup(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("shareMockup")); }

void ShareMockup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The window is 60 by 42 in this row, and each part is then centred vertically on its own
    // height.
    const auto lefts = centredRow(area, {60, mockup::hopDotsSize.width(), mockup::miniPhoneSize.width()}, 8);
    mockup::paintMiniWindow(painter, QRectF(lefts[0], centredTop(area, 42), 60, 42), Cockpit::accent);
    mockup::paintHopDots(painter, QPointF(lefts[1], centredTop(area, mockup::hopDotsSize.height())));
    mockup::paintMiniPhone(painter, QPointF(lefts[2], centredTop(area, mockup::miniPhoneSize.height())), Cockpit::accent);
}

ExtendMockup::ExtendMockup(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("extendMockup")); }

ExtendMockup::Parts ExtendMockup::parts(QSizeF size)
{
    const QRectF area(QPointF(0, 0), size);
    const auto lefts = centredRow(area, {74, mockup::hopDotsSize.width(), mockup::miniPhoneSize.width()}, 8);
    Parts parts;
    parts.frame = QRectF(lefts[0], centredTop(area, 52), 74, 52);
    // The window is inset so it sits centred in the frame: (74 − 60) / 2 = 7 across and (52 − 42)
    // / 2 = 5 down.
    parts.window = QRectF(parts.frame.left() + 7, parts.frame.top() + 5, 60, 42);
    // Its bottom trailing corner on the window's, then moved 14 right and 10 down.
    parts.extra = QRectF(parts.window.right() + 14 - 30, parts.window.bottom() + 10 - 22, 30, 22);
    return parts;
}

void ExtendMockup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The window and the extra screen come from parts() for the widget's size, so what is painted
    // matches what parts() reports.
    const Parts drawn = parts(size());
    mockup::paintMiniWindow(painter, drawn.window, Cockpit::inkSoft);
    // The extra screen is painted after the window, so it lies over the window's bottom right
    // corner, overlapping it by 16 across and 12 down.
    painter.fillPath(continuousRoundedRect(drawn.extra, 4), Cockpit::notice.opacity(0.9).color());
    paintInnerBorder(painter, drawn.extra, 4, Cockpit::hairline, 1);
    // The row is recomputed with the same widths parts() uses, so the dots and the phone line up
    // with the frame's place in the row.
    const auto lefts = centredRow(area, {74, mockup::hopDotsSize.width(), mockup::miniPhoneSize.width()}, 8);
    mockup::paintHopDots(painter, QPointF(lefts[1], centredTop(area, mockup::hopDotsSize.height())));
    mockup::paintMiniPhone(painter, QPointF(lefts[2], centredTop(area, mockup::miniPhoneSize.height())), Cockpit::notice);
}

InteractMockup::InteractMockup(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("interactMockup")); }

void InteractMockup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A 132 by 72 screen centred in the widget. The stroke, the pointer and the reaction are all
    // placed by offsets from the same centre, so the drawing keeps its shape at any size.
    const QRectF screen(centre - QPointF(66, 36), QSizeF(132, 72));
    painter.fillPath(continuousRoundedRect(screen, 6), Cockpit::surface.color());
    paintInnerBorder(painter, screen, 6, Cockpit::hairline, 1);

    // The viewer's stroke, its points taken from the centre like the pointer's and the reaction's.
    QPainterPath stroke(centre + QPointF(-34, 10));
    // The stroke runs from 34 left of the centre to 20 right of it, pulled up and then down by its
    // two control points.
    stroke.cubicTo(centre + QPointF(-14, -16), centre + QPointF(2, 20), centre + QPointF(20, -8));
    // A 3-point accent pen with rounded ends.
    QPen pen(Cockpit::accent.color(), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    painter.strokePath(stroke, pen);

    const qreal captionSize = pixelSize(TextStyle::caption);
    // The pointer symbol is drawn at caption size in a 30 by 30 box centred 38 right of the centre
    // and 20 above it.
    paintSymbol(painter, QRectF(centre + QPointF(38, -20) - QPointF(15, 15), QSizeF(30, 30)), QStringLiteral("cursorarrow"),
                captionSize, Cockpit::ink.color());
    painter.setFont(textFont(TextStyle::callout));
    painter.setPen(Cockpit::ink.color());
    // The reaction glyph is drawn as text in the callout font, centred in a 30 by 30 box placed 46
    // right of the centre and 20 below it.
    painter.drawText(QRectF(centre + QPointF(46, 20) - QPointF(15, 15), QSizeF(30, 30)), Qt::AlignCenter,
                     QStringLiteral("\U0001F44D"));
}

}  // namespace qm
