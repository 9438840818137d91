/*
 * Three QAbstractButton subclasses that paint themselves instead of using a widget style.
 * PrimaryButton hands its rect, text and down state to PrimaryButtonStyle::paint, which the
 * onboarding can also call on its own painters. IconButton draws a symbol at its font's pixel size
 * in a fixed square. TextButton draws its text inside its padding at a settable opacity.
 * runOnClick attaches an optional action to the clicks of IconButton and TextButton.
 */
#include "App/DesignSystem/Components/Buttons.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace qm {

void runOnClick(QAbstractButton& button, std::function<void()> action)
{
    // The button is the connection's context, so the connection goes with the button; an empty
    // function connects nothing.
    if (action)
        QObject::connect(&button, &QAbstractButton::clicked, &button, [action = std::move(action)] { action(); });
}

QFont PrimaryButtonStyle::font() { return textFont(TextStyle::body, QFont::DemiBold); }

void PrimaryButtonStyle::paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed)
{
    // save and restore keep the opacity, render hint, font and pen from leaking into a caller's
    // painter that goes on drawing afterwards.
    painter.save();
    painter.setOpacity(pressed ? pressedOpacity : 1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, cornerRadius), Cockpit::surfaceElevated.color());
    paintInnerBorder(painter, rect, cornerRadius, Cockpit::hairline, 1);
    painter.setFont(font());
    painter.setPen(Cockpit::ink.color());
    painter.drawText(rect, Qt::AlignCenter, label);
    painter.restore();
}

PrimaryButton::PrimaryButton(const QString& label, QWidget* parent) : QAbstractButton(parent)
{
    setText(label);
    setFont(PrimaryButtonStyle::font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PrimaryButton::sizeHint() const
{
    // Width is the label's advance plus 24 in total; the height stays 44 whatever the font.
    return {fontMetrics().horizontalAdvance(text()) + 24, PrimaryButtonStyle::minimumHeight};
}

// Equal to sizeHint, so layouts never shrink the button below its label.
QSize PrimaryButton::minimumSizeHint() const { return sizeHint(); }

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PrimaryButtonStyle::paint(painter, rect(), text(), isDown());
}

IconButton::IconButton(const QString& systemImage, const QString& label, DynamicColor tint,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), label_(label), tint_(tint)
{
    setFixedSize(side, side);
    setToolTip(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    runOnClick(*this, std::move(action));
}

// Any point inside the widget's rect counts as a hit.
bool IconButton::hitButton(const QPoint& position) const { return rect().contains(position); }

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The glyph size follows the widget font's pixel size, so changing the font resizes the symbol
    // inside the fixed square.
    paintSymbol(painter, rect(), systemImage_, QFontInfo(font()).pixelSize(), tint_.color());
}

TextButton::TextButton(const QString& text, const QFont& font, DynamicColor color, QMargins padding,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), color_(color), padding_(padding)
{
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    runOnClick(*this, std::move(action));
}

void TextButton::setOpacity(qreal opacity)
{
    // An unchanged value returns early and skips the repaint.
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // For example, text 40 wide and 16 high with 8 on every side gives 56 by 32.
    return QSize(metrics.horizontalAdvance(text()), metrics.height()).grownBy(padding_);
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setFont(font());
    painter.setPen(color_.color());
    // Centred in the rect less its padding, so a widget larger than its hint keeps the text in the
    // middle.
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter, text());
}

}  // namespace qm
