/*
 * Two fixed-size label widgets. Each widget's size hint is its text's metrics plus the same
 * padding its painting insets the text by. EyebrowBadge stores its text already upper-cased and
 * paints a capsule. KeycapTag keeps text and tint apart and hands its drawing to the static paint,
 * which other views can call with their own box, font and colour.
 */
#include "App/DesignSystem/Components/Tags.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace qm {

EyebrowBadge::EyebrowBadge(const QString& text, QWidget* parent) : QWidget(parent), shown_(text.toUpper())
{
    // The font is set before any size hint is asked for, since both hints measure with
    // fontMetrics().
    setFont(tracked(textFont(TextStyle::caption, QFont::Bold), 0.4));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize EyebrowBadge::sizeHint() const
{
    // Example: an advance of 40.3 rounds up to 41, and 8 on each side makes 57 wide; the height
    // gains 4 above and below, matching the inset used when drawing.
    return {int(std::ceil(fontMetrics().horizontalAdvance(shown_))) + 16, fontMetrics().height() + 8};
}

void EyebrowBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A radius of half the height makes both ends fully round.
    painter.fillPath(continuousRoundedRect(box, box.height() / 2), Cockpit::accent.opacity(0.12).color());
    painter.setPen(Cockpit::accent.color());
    painter.drawText(box.adjusted(8, 4, -8, -4), Qt::AlignCenter, shown_);
}

KeycapTag::KeycapTag(const QString& text, DynamicColor tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint)
{
    setFont(tagFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KeycapTag::tagFont() { return textFont(TextStyle::caption2, QFont::Medium, FontDesign::monospaced); }

void KeycapTag::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // New text changes the width, so layouts must ask for sizeHint again; a tint change only
    // repaints.
    updateGeometry();
    update();
}

void KeycapTag::setTint(DynamicColor tint)
{
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

QSize KeycapTag::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_) + 8, fontMetrics().height() + 4};
}

void KeycapTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, rect(), text_, font(), tint_.color());
}

void KeycapTag::paint(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& tint)
{
    painter.save();
    QLinearGradient keycap(box.topLeft(), box.bottomLeft());
    keycap.setColorAt(0, Cockpit::keycapTop.color());
    keycap.setColorAt(1, Cockpit::keycapBottom.color());
    painter.fillPath(continuousRoundedRect(box, 4), keycap);
    paintInnerBorder(painter, box, 4, Cockpit::hairline, 1);
    painter.setFont(font);
    painter.setPen(tint);
    painter.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignCenter, text);
    painter.restore();
}

}  // namespace qm
