#pragma once
// The monitor's event log: one row per event of the hub, oldest first, each with its time, its
// category and its subject and detail, which wrap onto as many lines as they need. Only the
// rows in view are painted; row heights are measured once per row and width.
//
// It follows the log: whenever the newest event is a different one (by identity, so it still
// follows once the log holds its maximum and its length no longer changes), it scrolls so that
// the newest row sits at the bottom. Showing the log for the first time, or a cleared log,
// does not scroll.

#include "App/DesignSystem/Theme/DynamicColor.h"
#include "App/Diagnostics/DiagnosticsTypes.h"

#include <QAbstractScrollArea>
#include <QRectF>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace qm::monitor {

class EventLogView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int rowSpacing = 1;
    static constexpr int columnSpacing = 6;
    static constexpr int categoryWidth = 52;
    static constexpr int minimumHeight = 150;

    explicit EventLogView(QWidget* parent = nullptr);

    // Shows `events` (oldest first), following the newest. An event about a display shows the
    // display's name from `screenName` (taken when its row is made) in place of its subject.
    void setEvents(const std::deque<diagnostics::Event>& events,
                   const std::function<QString(std::uint32_t)>& screenName = {});

    // Where the parts of a row lie, in content coordinates (0 = the top of the log).
    struct RowParts {
        QRectF row;
        QRectF time;
        QRectF category;
        QRectF message;
    };
    int rowCount() const { return int(rows_.size()); }
    RowParts rowParts(int row) const;
    // The row's texts as shown: time, category, subject and detail; and the category's colour.
    QString timeText(int row) const { return rows_[std::size_t(row)].time; }
    QString categoryText(int row) const { return rows_[std::size_t(row)].category; }
    QString messageText(int row) const { return rows_[std::size_t(row)].message; }
    DynamicColor categoryColor(int row) const { return rows_[std::size_t(row)].categoryColor; }
    // Content height, paddings included.
    int contentHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QUuid id;
        QString time;
        QString category;
        DynamicColor categoryColor{0, 0, 1};
        QString message;
        double messageHeight = -1;  // at `measuredWidth_`; < 0 until measured
        double top = 0;             // content coordinates
    };

    double messageX() const;
    double messageWidth() const;
    double lineHeight() const { return lineHeight_; }
    double measure(const QString& message) const;
    void relayout();
    void updateScrollBar();
    void scrollToNewest();

    std::deque<Row> rows_;
    std::optional<QUuid> newest_;
    bool filled_ = false;  // the first list shown is not followed
    double measuredWidth_ = -1;
    double timeWidth_ = 0;
    double lineHeight_ = 0;
};

}  // namespace qm::monitor
