/*
 * Turns the hub's events into painted rows of time, category and wrapped message. setEvents builds
 * the row list, reusing rows already shown (matched by event id) so their texts and measured
 * heights carry over. relayout measures any unmeasured row at the current message width and stacks
 * the rows from the top, then sizes the scroll bar from contentHeight. paintEvent binary-searches
 * for the first row in view and draws rows until one starts below the viewport. The one helper,
 * layOut, wraps text both when measuring and when drawing, so a painted message fills exactly the
 * height it was measured at.
 */
#include "App/DiagnosticsPanel/EventLogView.h"

#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DiagnosticsPanel/MonitorSections.h"
#include "App/DiagnosticsPanel/MonitorText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace qm::monitor {

namespace {

// Lays `text` out in lines of at most `width`, breaking between words and inside a word too
// long for a line. Returns the height the lines take.
double layOut(QTextLayout& layout, double width)
{
    // Wrapping at word boundaries, or anywhere when a single word is wider than the line, keeps
    // every line within `width`.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The floor of 1 gives each line a positive width even when the viewport is narrower than
        // the time and category columns.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

EventLogView::EventLogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(monoCaption2());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The font is monospaced, so every time of this shape has the same advance and the time column
    // has a fixed width.
    timeWidth_ = QFontMetricsF(font()).horizontalAdvance(QStringLiteral("00:00:00.000"));
    QTextLayout oneLine(QStringLiteral("0"), font());
    // A one-character text at a generous width yields exactly one line; that height is both the
    // minimum row height and the scroll bar's single step.
    lineHeight_ = layOut(oneLine, 1000);  // the height of a message's line
    // Rows are painted in content coordinates offset by the scroll value, so any scroll needs only
    // a repaint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

QSize EventLogView::sizeHint() const { return {200, minimumHeight}; }
QSize EventLogView::minimumSizeHint() const { return {100, minimumHeight}; }

// For example, with a time column 70 wide: 10 + 70 + 6 + 52 + 6 = 144.
double EventLogView::messageX() const { return padding + timeWidth_ + columnSpacing + categoryWidth + columnSpacing; }
// Continuing that example, a viewport 366 wide leaves 366 - 10 - 144 = 212 for messages, with a
// floor of 1 when the viewport is narrower.
double EventLogView::messageWidth() const { return std::max(1.0, viewport()->width() - padding - messageX()); }

double EventLogView::measure(const QString& message) const
{
    QTextLayout layout(message, font());
    // An empty message still gets one line of height, so every row has a visible band for its time
    // and category.
    return std::max(lineHeight(), layOut(layout, messageWidth()));
}

void EventLogView::setEvents(const std::deque<diagnostics::Event>& events,
                             const std::function<QString(std::uint32_t)>& screenName)
{
    // Rows of events already shown are kept as they are (texts and measured height).
    QHash<QUuid, std::size_t> known;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        known.insert(rows_[i].id, i);
    std::deque<Row> rows;
    for (const auto& event : events) {
        if (const auto found = known.constFind(event.id); found != known.cend()) {
            rows.push_back(std::move(rows_[*found]));
            continue;
        }
        Row row;
        row.id = event.id;
        row.time = logTime(event.at.wall);
        row.category = diagnostics::rawValue(event.category);
        // Error events take the danger colour; every other category takes notice.
        row.categoryColor = event.category == diagnostics::Category::error ? Cockpit::danger : Cockpit::notice;
        row.message = diagnostics::subjectShown(event, screenName) + QStringLiteral("  ")
                      + diagnostics::detailShown(event, screenName);
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    // Layout comes before any scrolling so the scroll bar's maximum already includes the new rows.
    relayout();

    // Following needs three things: a previous list was shown, the list is not empty, and its last
    // event's id differs from the last one seen. So the first list and a cleared list never
    // scroll, while the first event after a clear does.
    const std::optional<QUuid> newest = events.empty() ? std::nullopt : std::optional<QUuid>(events.back().id);
    const bool follow = filled_ && newest && newest != newest_;
    newest_ = newest;
    filled_ = true;
    if (follow)
        scrollToNewest();
}

void EventLogView::relayout()
{
    const double width = messageWidth();
    // A new message width changes the wrapping, so every stored height is discarded and remeasured
    // below.
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        for (Row& row : rows_)
            row.messageHeight = -1;
    }
    double top = padding;
    for (Row& row : rows_) {
        // Only new rows, or all rows after a width change, are measured; the others keep their
        // height.
        if (row.messageHeight < 0)
            row.messageHeight = measure(row.message);
        row.top = top;
        // Tops increase strictly, which keeps rows_ sorted for the binary search in paintEvent.
        top += row.messageHeight + rowSpacing;
    }
    updateScrollBar();
    viewport()->update();
}

int EventLogView::contentHeight() const
{
    // An empty log is just its two paddings, 20 in all.
    if (rows_.empty())
        return 2 * padding;
    const Row& last = rows_.back();
    // For example, a last row at top 200.5 with height 14 gives ceil(200.5 + 14 + 10) = 225.
    return int(std::ceil(last.top + last.messageHeight + padding));
}

void EventLogView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(std::ceil(lineHeight())));
    // When the content fits, the range collapses to 0 and the bar hides under its as-needed
    // policy.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

// The maximum is the content height minus the viewport height, which puts the last row's bottom
// padding at the viewport's bottom.
void EventLogView::scrollToNewest() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

EventLogView::RowParts EventLogView::rowParts(int index) const
{
    const Row& row = rows_[std::size_t(index)];
    const double h = row.messageHeight;
    const double line = lineHeight();
    RowParts parts;
    parts.row = QRectF(padding, row.top, viewport()->width() - 2 * padding, h);
    // Time and category keep to the row's first line, however many lines the message takes.
    parts.time = QRectF(padding, row.top, timeWidth_, line);
    parts.category = QRectF(padding + timeWidth_ + columnSpacing, row.top, categoryWidth, line);
    parts.message = QRectF(messageX(), row.top, messageWidth(), h);
    return parts;
}

void EventLogView::resizeEvent(QResizeEvent* event)
{
    // The base class updates the viewport size first, so relayout sees the new width.
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void EventLogView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const double offset = verticalScrollBar()->value();
    const double visibleTop = offset;
    const double visibleBottom = offset + viewport()->height();
    // The first row that reaches into view, by its top (rows are in order).
    auto first = std::partition_point(rows_.begin(), rows_.end(),
                                      [&](const Row& row) { return row.top + row.messageHeight < visibleTop; });
    // From here on, content coordinates map onto the viewport.
    painter.translate(0, -offset);
    // Rows are stacked in order, so the first row that starts below the visible bottom ends the
    // loop.
    for (auto it = first; it != rows_.end() && it->top < visibleBottom; ++it) {
        const RowParts parts = rowParts(int(it - rows_.begin()));
        painter.setPen(Cockpit::inkSoft.color());
        painter.drawText(parts.time, Qt::AlignLeft | Qt::AlignTop, it->time);
        painter.setPen(it->categoryColor.color());
        painter.drawText(parts.category, Qt::AlignLeft | Qt::AlignTop, it->category);
        // The message is laid out again at the same width it was measured at, so its lines match
        // its stored height.
        QTextLayout layout(it->message, font());
        layOut(layout, parts.message.width());
        painter.setPen(Cockpit::ink.color());
        layout.draw(&painter, parts.message.topLeft());
    }
}

}  // namespace qm::monitor
