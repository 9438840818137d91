/*
 * Builds a column of glyph, title and message whose width is limited, then centres it with
 * stretches on both sides. The glyph's kind is chosen from the variant. The message label always
 * exists; setMessage only changes its text and visibility.
 */
#include "App/DesignSystem/Components/EmptyStateView.h"

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Effects/SearchingSignal.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qm {

EmptyStateView::EmptyStateView(const Glyph& glyph, const QString& title, const std::optional<QString>& message,
                               QWidget* parent, Clock& clock)
    : QWidget(parent)
{
    column_ = new QWidget(this);
    column_->setMaximumWidth(maximumWidth);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(12);
    // An Icon becomes a SymbolView; the other case, Spinner, becomes a SearchingSignal driven by
    // the given clock.
    if (const auto* icon = std::get_if<Icon>(&glyph))
        glyph_ = new SymbolView(icon->systemImage, Cockpit::inkSoft, 34);
    else
        glyph_ = new SearchingSignal(34, nullptr, clock);
    stack->addWidget(glyph_, 0, Qt::AlignHCenter);
    title_ = new StyledLabel(title, textFont(TextStyle::callout, QFont::Medium), Cockpit::ink,
                             StyledLabel::Lines::leadingBlock);
    stack->addWidget(title_);
    message_ = new StyledLabel(message.value_or(QString()), textFont(TextStyle::footnote), Cockpit::inkSoft,
                               StyledLabel::Lines::centred);
    // With no message the label is hidden, and layouts skip hidden widgets, so no gap is left
    // under the title.
    message_->setVisible(message.has_value());
    stack->addWidget(message_);

    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    // The column's stretch of 1000 against 1 on each side lets it grow first; past maximumWidth
    // the two equal stretches share the rest. Example: 500 wide gives a 320 column with 90 on each
    // side.
    centring->addWidget(column_, 1000);  // as wide as it may be, up to its maximum
    centring->addStretch(1);
}

void EmptyStateView::setTitle(const QString& title) { title_->setText(title); }

void EmptyStateView::setMessage(const std::optional<QString>& message)
{
    // The empty string only fills the label while it is hidden.
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());
}

}  // namespace qm
