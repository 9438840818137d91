/*
 * Paints text and symbols directly instead of using QLabel, measuring with the widget's font
 * metrics. textBounds is the one measurement behind sizeHint, heightForWidth, blockWidth and
 * painting, so the reported size and the painted wrapping use the same flags. Colours are
 * DynamicColor tokens resolved with color() at each paint. The setters skip unchanged values: a
 * new text asks for new geometry and a repaint, a new colour only for a repaint.
 */
#include "App/DesignSystem/Components/StyledLabel.h"

#include "App/DesignSystem/Theme/Symbols.h"

#include <QFontInfo>
#include <QPainter>
#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace qm {

namespace {

// Both leading and leadingBlock left-align the lines within the rectangle they are given.
int alignmentOf(StyledLabel::Lines lines) { return lines == StyledLabel::Lines::centred ? Qt::AlignHCenter : Qt::AlignLeft; }

}  // namespace

StyledLabel::StyledLabel(const QString& text, const QFont& font, DynamicColor color, Lines lines, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), lines_(lines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StyledLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void StyledLabel::setColor(DynamicColor color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QRect StyledLabel::textBounds(int width) const
{
    // The width is kept at least 1, and the very tall rectangle lets the measured height grow
    // without limit.
    return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 2),
                                      alignmentOf(lines_) | Qt::AlignTop | Qt::TextWordWrap, text_);
}

int StyledLabel::blockWidth(int width) const { return textBounds(width).width(); }

QSize StyledLabel::sizeHint() const
{
    // At this width lines break only at explicit newlines.
    const QRect natural = textBounds(INT_MAX / 4);  // one line per paragraph
    return {natural.width(), natural.height()};
}

QSize StyledLabel::minimumSizeHint() const
{
    // Wraps down to its longest word.
    int longest = 0;
    // Splitting on runs of whitespace with empty parts skipped means empty text gives a minimum
    // width of 0.
    for (const QString& word : text_.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        longest = std::max(longest, fontMetrics().horizontalAdvance(word));
    return {longest, fontMetrics().height()};
}

int StyledLabel::heightForWidth(int width) const { return textBounds(width).height(); }

void StyledLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(color_.color());
    QRect room = rect();
    if (lines_ == Lines::leadingBlock) {
        const int block = blockWidth(width());
        // Example: width 300 with a 200-wide block gives a room from x = 50 that is 201 wide.
        room = QRect((width() - block) / 2, 0, block + 1, height());
    }
    painter.drawText(room, alignmentOf(lines_) | Qt::AlignTop | Qt::TextWordWrap, text_);
}

SymbolView::SymbolView(const QString& name, DynamicColor color, qreal textPixelSize, QWidget* parent)
    : QWidget(parent), name_(name), color_(color), textPixelSize_(textPixelSize)
{
}

void SymbolView::setColor(DynamicColor color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

// With no fixed size, the size comes from the pixel size of the widget's current font.
qreal SymbolView::textSize() const { return textPixelSize_ > 0 ? textPixelSize_ : QFontInfo(font()).pixelSize(); }

QSize SymbolView::sizeHint() const
{
    // Rounded up so the square is never smaller than the scaled symbol.
    const int side = int(std::ceil(textSize() * symbolScale));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSymbol(painter, rect(), name_, textSize(), color_.color());
}

}  // namespace qm
