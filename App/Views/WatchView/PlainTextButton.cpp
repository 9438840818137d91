/*
 * Paints only its text, centred in the rectangle left after the padding, in the token colour
 * resolved at each paint. Its size hint includes the padding, so clicks on the padding still count
 * as clicks on the button.
 */
#include "App/Views/WatchView/PlainTextButton.h"

#include <QFontMetrics>
#include <QPainter>

namespace qm {

PlainTextButton::PlainTextButton(const QString& text, const QFont& font, DynamicColor color, QMargins padding,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), color_(color), padding_(padding)
{
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action leaves clicked unconnected, so the button then only emits its signal.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize PlainTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text 40 wide and 15 tall with 4 points of padding on every side gives 48 by 23.
    return QSize(metrics.horizontalAdvance(text()), metrics.height()).grownBy(padding_);
}

void PlainTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.color());
    painter.drawText(rect().marginsRemoved(padding_), Qt::AlignCenter, text());
}

}  // namespace qm
