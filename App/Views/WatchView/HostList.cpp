/*
 * Builds the host list page as one column: a serif title, a box of host rows capped at rowsWidth
 * and centred between two stretches, a searching empty state with a spinner, and a Back button,
 * with the column set as the scroll area's content. setHosts rebuilds every row on each call and
 * shows either the rows or the empty state, never both. setSearchedAWhile only swaps the empty
 * state's title and hint between the first and the second pair of texts.
 */
#include "App/Views/WatchView/HostList.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/EmptyStateView.h"
#include "App/DesignSystem/Components/Rows.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/WatchView/WatchTexts.h"

#include <QVBoxLayout>

namespace qm {

HostList::HostList(std::function<void(const PeerId&)> tapped, std::function<void()> back, Clock& clock,
                   QWidget* parent)
    : ClearScrollArea(parent), tapped_(std::move(tapped))
{
    // Object names let the acceptance harness find what a person would click.
    setObjectName(QStringLiteral("hostList"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(22);
    column->setAlignment(Qt::AlignHCenter);

    auto* title = new StyledLabel(watchTexts::title, textFont(TextStyle::title2, QFont::DemiBold, FontDesign::serif),
                                  Cockpit::ink, StyledLabel::Lines::centred);
    column->addWidget(title);

    rowsBox_ = new QWidget;
    rowsBox_->setMaximumWidth(rowsWidth);
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // At most 320 wide, centred in wider space.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The 1000 stretch against 1 on each side gives the box nearly all spare width up to its
    // maximum, and the two equal stretches split the rest; in 500 points the box takes 320 and 90
    // stays free on each side.
    centre->addWidget(rowsBox_, 1000);
    centre->addStretch(1);
    column->addLayout(centre);
    // The rows box starts hidden and the empty state visible, so the spinner shows until setHosts
    // gets a host.
    rowsBox_->hide();

    empty_ = new EmptyStateView(EmptyStateView::Spinner{}, watchTexts::searchingTitle, watchTexts::searchingHint,
                                nullptr, clock);
    column->addWidget(empty_);

    back_ = new TextButton(watchTexts::back, systemFont(12, QFont::Medium), Cockpit::inkSoft, QMargins(), std::move(back));
    back_->setObjectName(QStringLiteral("backButton"));
    column->addSpacing(4);
    column->addWidget(back_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    setContent(body);  // over the backdrop
}

void HostList::setHosts(const QList<PeerId>& hosts)
{
    // Every call drops all old rows; hide takes them off screen at once and deleteLater destroys
    // them once control returns to the event loop.
    for (ListRow* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const PeerId& host : hosts) {
        // The lambda copies host, so a tap reports the host this row was built for even after
        // later calls; it also captures this, and it runs only while the row exists as a child of
        // rowsBox_.
        auto* row = new ListRow(QStringLiteral("display"), host.displayName(), watchTexts::rowSubtitle, false, nullptr,
                                [this, host] { tapped_(host); });
        // Two hosts with the same display name get the same object name.
        row->content()->setObjectName(QStringLiteral("hostRow:") + host.displayName());
        // Rows are appended in the order of hosts.
        rowsBox_->layout()->addWidget(row);
        rows_ << row;
    }
    // An empty list hides the rows box and shows the empty state; a non-empty list does the
    // reverse.
    rowsBox_->setVisible(!hosts.isEmpty());
    empty_->setVisible(hosts.isEmpty());
}

void HostList::setSearchedAWhile(bool searched)
{
    // true picks the second pair of texts and false the first; the title and the hint always
    // switch together.
    empty_->setTitle(searched ? watchTexts::stillNothingTitle : watchTexts::searchingTitle);
    empty_->setMessage(searched ? watchTexts::stillNothingHint : watchTexts::searchingHint);
}

}  // namespace qm
