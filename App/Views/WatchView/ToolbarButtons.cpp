/*
 * Sizes and paints the viewer toolbar's buttons. ToolButton centres a symbol and, when named, its
 * label text, fills itself with the accent while selected and paints everything at reduced opacity
 * while dimmed; its setters repaint only when a value really changes. ReactionButton is a fixed 44
 * by 44 text button whose object name and accessible name come from the reaction's label.
 * ClosedToolbarButton maps the current ViewerTool to a symbol and a spoken label, and setTool
 * keeps both current. ToolbarDivider paints a one-point hairline.
 */
#include "App/Views/WatchView/ToolbarButtons.h"

#include "App/Broadcast/BroadcastActivity.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace qm {

namespace {

constexpr int kToolTextPx = 11;
constexpr qreal kSymbolGap = 4;  // between a tool's symbol and its label text
constexpr int kPadV = 5, kPadH = 8;

QFont toolFont() { return systemFont(kToolTextPx, QFont::Medium); }
// The symbol's square side is rounded up to whole points, so sizeHint and paintEvent work from the
// same side.
qreal symbolSide() { return std::ceil(kToolTextPx * symbolScale); }

}  // namespace

ToolButton::ToolButton(const QString& labelText, const QString& systemImage, bool named, bool selected, bool dimmed,
                       const std::optional<QString>& accessibly, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), named_(named), selected_(selected), dimmed_(dimmed),
      accessibleFromText_(!accessibly)
{
    setText(labelText);
    setFont(toolFont());
    setAccessibleName(accessibly.value_or(labelText));
    setFocusPolicy(Qt::TabFocus);
    runOnClick(*this, std::move(action));
}

void ToolButton::setLabelText(const QString& text)
{
    // Returning early on the same text avoids a needless relayout and repaint.
    if (text == this->text())
        return;
    setText(text);
    if (accessibleFromText_)
        setAccessibleName(text);
    // A named button's width depends on its text, so the layout must ask for the size hint again.
    updateGeometry();
    update();
}

void ToolButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void ToolButton::setDimmed(bool dimmed)
{
    if (dimmed == dimmed_)
        return;
    dimmed_ = dimmed;
    update();
}

QSize ToolButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = symbolSide();
    qreal height = symbolSide();
    if (named_) {
        width += kSymbolGap + metrics.horizontalAdvance(text());
        height = std::max(height, metrics.height());
    }
    // With a symbol side of 12 and text 30 wide, a named button is 12 + 4 + 30 + 16 = 62 wide; its
    // height of 24 (the font's 14 plus 10) is raised to the minimum of 44.
    return {std::max(minimumSide, int(std::ceil(width)) + 2 * kPadH),
            std::max(minimumSide, int(std::ceil(height)) + 2 * kPadV)};
}

void ToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to the fill, the symbol and the text alike.
    painter.setOpacity(dimmed_ ? dimmedOpacity : 1.0);
    if (selected_)
        painter.fillPath(continuousRoundedRect(rect(), cornerRadius), Cockpit::accent.color());
    // Over the accent fill the symbol and text use the surface colour; otherwise they use ink.
    const QColor foreground = selected_ ? Cockpit::surface.color() : Cockpit::ink.color();

    const QFontMetricsF metrics(font());
    const qreal textWidth = named_ ? kSymbolGap + metrics.horizontalAdvance(text()) : 0;
    const qreal contentWidth = symbolSide() + textWidth;
    // Centring the content on the width: at the 62-point size above, content 46 wide starts at 8,
    // which is kPadH.
    const qreal left = (width() - contentWidth) / 2;
    const QRectF symbolRect(left, (height() - symbolSide()) / 2, symbolSide(), symbolSide());
    paintSymbol(painter, symbolRect, systemImage_, kToolTextPx, foreground);
    if (named_) {
        painter.setFont(font());
        painter.setPen(foreground);
        // The text box starts after the symbol and the gap; textWidth already includes the gap, so
        // the box is 4 points wider than the text, and left alignment keeps the text where
        // sizeHint measured it.
        painter.drawText(QRectF(symbolRect.right() + kSymbolGap, 0, textWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

ReactionButton::ReactionButton(Packet::Reaction reaction, std::function<void()> action, QWidget* parent)
    : TextButton(reactionEmoji(reaction), systemFont(16), Cockpit::ink, QMargins(), std::move(action), parent),
      reaction_(reaction)
{
    setObjectName(QStringLiteral("reaction:") + reactionLabel(reaction));
    setAccessibleName(reactionLabel(reaction));
    // The fixed size matches sizeHint, so layouts cannot stretch the button.
    setFixedSize(44, 44);
}

ClosedToolbarButton::ClosedToolbarButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(side, side);
    setFont(systemFont(16, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    // The accessible name is taken from the default tool_ until setTool changes it.
    setAccessibleName(accessibleLabel(tool_));
    runOnClick(*this, std::move(action));
}

void ClosedToolbarButton::setTool(ViewerTool tool)
{
    if (tool == tool_)
        return;
    tool_ = tool;
    setAccessibleName(accessibleLabel(tool));
    update();
}

QString ClosedToolbarButton::symbol(ViewerTool tool)
{
    switch (tool.kind) {
    case ViewerTool::Kind::watch: return QStringLiteral("bubble.and.pencil");
    case ViewerTool::Kind::control: return QStringLiteral("cursorarrow.click");
    case ViewerTool::Kind::mark:
        // Only a draw mark shows the scribble; every other mark kind shows the filled circle.
        return tool.markKind == Packet::Mark::draw ? QStringLiteral("scribble") : QStringLiteral("smallcircle.filled.circle");
    }
    // This is reached only with a kind outside the three cases.
    return {};
}

QString ClosedToolbarButton::accessibleLabel(ViewerTool tool)
{
    switch (tool.kind) {
    case ViewerTool::Kind::watch: return QStringLiteral("Open tools, currently watching");
    case ViewerTool::Kind::control: return QStringLiteral("Open tools, currently controlling this computer");
    case ViewerTool::Kind::mark:
        return tool.markKind == Packet::Mark::draw ? QStringLiteral("Open tools, currently drawing")
                                                   : QStringLiteral("Open tools, currently pointing");
    }
    return {};
}

void ClosedToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The watch tool is tinted ink and every other tool accent.
    const DynamicColor& tint = tool_.kind == ViewerTool::Kind::watch ? Cockpit::ink : Cockpit::accent;
    paintSymbol(painter, rect(), symbol(tool_), 16, tint.color());
}

ToolbarDivider::ToolbarDivider(QWidget* parent) : QWidget(parent)
{
    // 5 wide: a 1-point line with 2 points on each side, matching the fill at x = 2.
    setFixedSize(1 + 2 * 2, 20);
    // Presses on the divider pass through to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToolbarDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(2, 0, 1, 20), Cockpit::hairline.color());
}

}  // namespace qm
