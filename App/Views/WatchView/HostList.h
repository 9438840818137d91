#pragma once
// The viewer screen's face while it watches no host: the title, one row per host found (in the
// order the session found them; tapping one watches it) or, while there is none, the searching
// state with its first or, after a while, its second hint, and "Back".

#include "App/DesignSystem/Components/ClearScrollArea.h"
#include "Platform/Async/Clock.h"
#include "Platform/Net/PeerId.h"

#include <QList>

#include <functional>

namespace qm {

class EmptyStateView;
class ListRow;
class TextButton;

class HostList final : public ClearScrollArea {
    Q_OBJECT
public:
    HostList(std::function<void(const PeerId& host)> tapped, std::function<void()> back, Clock& clock,
             QWidget* parent = nullptr);

    void setHosts(const QList<PeerId>& hosts);
    // After the empty list has been shown a while, the searching state says so.
    void setSearchedAWhile(bool searched);

    // Seen by tests.
    EmptyStateView* emptyState() const { return empty_; }
    QList<ListRow*> rows() const { return rows_; }
    TextButton* backButton() const { return back_; }

    static constexpr int rowsWidth = 320;

private:
    std::function<void(const PeerId&)> tapped_;
    QWidget* rowsBox_;
    QList<ListRow*> rows_;
    EmptyStateView* empty_;
    TextButton* back_;
};

}  // namespace qm
