// The host screen's column: header with status, arrangement map, activity strip, caption,
// desktop controls, viewer list and trouble line, and the texts the column computes; the monitor
// panel beside it.

#include "App/Views/ShareView/ShareViewLayout.h"

#include "App/ArrangementMap/ArrangementMap.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/ColorMix.h"
#include "App/DesignSystem/Theme/Symbols.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/DiagnosticsPanel/DiagnosticsPanel.h"
#include "App/Marks/MarkBoard.h"
#include "App/Session/Session.h"
#include "App/Views/ShareView/ShareView.h"
#include "App/Views/ShareView/ShareViewDesktops.h"
#include "App/Views/ShareView/ShareViewPrompts.h"
#include "App/Views/ShareView/ShareViewViewers.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace qm {

namespace {

const QString kCaptionHint =
    QStringLiteral("Click a screen to see who is on it. Drag one to rearrange, the same as Displays settings.");

QFont rowFont(QFont::Weight weight) { return systemFont(12, weight); }

}  // namespace

// Both texts are put into canonical composed form, then compared as sequences of code points, so a
// prefix sorts first and case counts. For example, "Ann" comes before "Anna", "Zoe" (0x5A) before
// "ann" (0x61), and a composed "é" equals "e" followed by a combining acute.
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// StatusDot

StatusDot::StatusDot(QWidget* parent) : QWidget(parent)
{
    // The fixed 9 by 9 size means layouts never stretch the dot, and `drawEllipse` over `rect()`
    // always gives a circle.
    setObjectName(QStringLiteral("statusDot"));
    setFixedSize(9, 9);
}

void StatusDot::setLit(bool lit)
{
    // Unchanged input returns early, so refreshes that repeat the same state cost no repaint.
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((lit_ ? Cockpit::accent : Cockpit::hairline).color());
    painter.drawEllipse(QRectF(rect()));
}

// HeaderButton

HeaderButton::HeaderButton(const QString& text, const QString& symbol, Look look, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), look_(look)
{
    setText(text);
    setFont(systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // A fixed policy makes the header row give the button exactly its `sizeHint`, which the
    // padding in `paintEvent` assumes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeaderButton::setOn(bool on)
{
    // Before `animate` is called there is no spring, and `onFraction` then reads `on_` directly,
    // so the look switches at once.
    if (on == on_)
        return;
    on_ = on;
    if (fill_)
        fill_->animateTo(on ? 1 : 0);
    update();
}

void HeaderButton::animate(Clock& clock, double response, double dampingFraction)
{
    // Any earlier spring is deleted and replaced. The new one starts at the current state, so the
    // look does not jump, and each step only repaints.
    delete fill_;
    fill_ = new SpringAnimation(response, dampingFraction, on_ ? 1 : 0, [this](double) { update(); }, clock, this);
}

// The value is clamped because the spring can overshoot past 0 or 1. The fraction scales an alpha
// and a colour mix that must stay within 0 to 1.
double HeaderButton::onFraction() const { return fill_ ? std::clamp(fill_->value(), 0.0, 1.0) : (on_ ? 1 : 0); }

QSize HeaderButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The side padding (12 for a toggle, 14 for a plate) must match the one in `paintEvent`. For
    // example, a 50-pixel toggle label with no symbol gives 50 + 2 × 12 = 74 pixels.
    const double horizontal = look_ == Look::toggle ? 12 : 14;
    double width = metrics.horizontalAdvance(text()) + 2 * horizontal;
    // A symbol adds a square as wide as the pixel size times `symbolScale`, plus a 6-pixel gap
    // before the label, the same room `paintEvent` takes from the left.
    if (!symbol_.isEmpty())
        width += font().pixelSize() * symbolScale + 6;
    // The 10 extra pixels are the 5 above and 5 below that `paintEvent` removes with `adjusted`.
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())) + 10);
}

void HeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QColor foreground = Cockpit::ink.color();
    // A plate always paints its plate and ignores `on`. A toggle paints a fill only while its
    // fraction is above zero.
    if (look_ == Look::plate) {
        paintPlate(painter, box, points(Radius::medium));
    } else if (const double on = onFraction(); on > 0) {
        QColor fill = Cockpit::accent.color();
        // The accent's own alpha is scaled by the fraction, so halfway through the spring the fill
        // is half as opaque as when fully on.
        fill.setAlphaF(fill.alphaF() * on);
        painter.fillPath(continuousRoundedRect(box, 7), fill);
        // The ink is mixed with the surface colour in step with the fill, so the label's colour
        // follows the fill's fade as the toggle turns on.
        foreground = mixColors(foreground, Cockpit::surface.color(), on);
    }
    const double horizontal = look_ == Look::toggle ? 12 : 14;
    QRectF room = box.adjusted(horizontal, 5, -horizontal, -5);
    if (!symbol_.isEmpty()) {
        const double side = font().pixelSize() * symbolScale;
        paintSymbol(painter, QRectF(room.left(), room.center().y() - side / 2, side, side), symbol_, font().pixelSize(),
                    foreground);
        // The label is centred in whatever width is left after the symbol and its gap.
        room.setLeft(room.left() + side + 6);
    }
    painter.setFont(font());
    painter.setPen(foreground);
    painter.drawText(room, Qt::AlignCenter, text());
}

// ShareHeader

ShareHeader::ShareHeader(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    dot_ = new StatusDot;
    status_ = new StyledLabel(QString(), textFont(TextStyle::title3, QFont::DemiBold, FontDesign::serif), Cockpit::ink);
    status_->setObjectName(QStringLiteral("status"));
    monitor_ = new HeaderButton(QStringLiteral("Monitor"), QStringLiteral("waveform.path.ecg"), HeaderButton::Look::toggle);
    monitor_->setObjectName(QStringLiteral("monitorToggle"));
    done_ = new HeaderButton(QStringLiteral("Done"), QString(), HeaderButton::Look::plate);
    done_->setObjectName(QStringLiteral("doneButton"));
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    // The stretch pushes Monitor and Done to the far end, while the dot and status stay at the
    // start.
    row->addStretch(1);
    row->addWidget(monitor_, 0, Qt::AlignVCenter);
    row->addWidget(done_, 0, Qt::AlignVCenter);
}

// MapCaption

MapCaption::MapCaption(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mapCaption"));
    setFont(textFont(TextStyle::footnote));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Declaring height-for-width makes layouts call `heightForWidth`, so the caption grows to two
    // lines when the column narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MapCaption::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    // Assistive technologies get the whole text, even when the painted second line is cut with an
    // ellipsis.
    setAccessibleName(text);
    // A new text can change the line count, so the layout must ask for the height again.
    updateGeometry();
    update();
}

QStringList MapCaption::linesAt(int width) const
{
    QStringList lines;
    QTextLayout layout(text_, font());
    layout.beginLayout();
    const QFontMetricsF metrics(font());
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A width of at least 1 keeps the layout valid before the widget has a real size, or when
        // it is squeezed to zero.
        line.setLineWidth(std::max(1, width));
        if (lines.size() == 1) {
            // The second line takes the rest, cut with an ellipsis when it does not fit.
            const QString rest = text_.mid(line.textStart());
            lines << metrics.elidedText(rest, Qt::ElideRight, std::max(1, width));
            break;
        }
        // The first line is trimmed, dropping the space where `QTextLayout` broke it.
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList MapCaption::shownLines() const { return linesAt(width()); }

int MapCaption::heightForWidth(int width) const
{
    // The height is the line spacing times the line count, with at least one line. For example, 2
    // lines at a 15.6 spacing give 31.2, rounded up to 32.
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * std::max<qsizetype>(1, linesAt(width).size())));
}

// The preferred size assumes a 200-pixel width. Layouts that honour height-for-width ask again at
// the real width.
QSize MapCaption::sizeHint() const { return {200, heightForWidth(200)}; }

// The minimum is the height at a very wide width, where the text usually fits on one line. A width
// of 0 lets the column shrink the caption freely.
QSize MapCaption::minimumSizeHint() const { return {0, heightForWidth(10'000)}; }

void MapCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Cockpit::inkSoft.color());
    const double spacing = QFontMetricsF(font()).lineSpacing();
    double y = 0;
    // Lines come from the same `linesAt` as the height, each in a band one line spacing tall, so
    // the painted lines fill exactly the height the layout gave.
    for (const QString& line : shownLines()) {
        painter.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

// ActivityStrip

ActivityStrip::ActivityStrip(Clock& clock, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("activityStrip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The opacity spring repaints on each step. It hides the strip only once it reaches 0 while
    // still unwanted, so a strip shown again mid-fade stays visible.
    opacity_ = new SpringAnimation(response, damping, 0, [this](double value) {
        update();
        if (!wanted_ && value <= 0)
            hide();
    }, clock, this);
    // The height spring starts at the one-row height and calls `updateGeometry` each step, so the
    // column relayouts at the animated height.
    height_ = new SpringAnimation(response, damping, heightFor(0), [this](double) { updateGeometry(); }, clock, this);
    // The strip starts hidden, and only `setShown(true)` brings it in.
    hide();
}

int ActivityStrip::heightFor(std::size_t rows) const
{
    const int line = int(std::ceil(QFontMetricsF(rowFont(QFont::DemiBold)).height()));
    const int count = int(std::max<std::size_t>(rows, 1));
    // The height is 9 pixels of padding above and below, the rows, and 5 pixels between rows, with
    // zero rows counted as one. For example, 3 rows at a 15-pixel line give 18 + 45 + 10 = 73.
    return 18 + count * line + (count - 1) * 5;
}

void ActivityStrip::setRows(std::vector<Row> rows)
{
    // Empty or identical rows are ignored, so a fading strip keeps drawing its last rows and an
    // unchanged update costs nothing.
    if (rows.empty() || rows == rows_)
        return;  // a strip on its way out keeps its last rows
    // A strip that is hidden or has no rows yet jumps to its height instead of animating from a
    // stale one while it fades in.
    const bool arriving = rows_.empty() || isHidden();
    rows_ = std::move(rows);
    setAccessibleDescription(lines().join(QLatin1Char('\n')));
    if (arriving)
        height_->jumpTo(heightFor(rows_.size()));
    else
        height_->animateTo(heightFor(rows_.size()));
    update();
}

void ActivityStrip::setShown(bool shown)
{
    if (shown == wanted_)
        return;
    wanted_ = shown;
    // Coming back from hidden, the opacity is first set to 0 so the fade starts from transparent
    // rather than from a leftover value.
    if (shown && isHidden()) {
        opacity_->jumpTo(0);
        show();
    }
    // When fading out, the opacity callback in the constructor hides the widget once the value
    // reaches 0.
    opacity_->animateTo(shown ? 1 : 0);
}

double ActivityStrip::opacity() const { return std::clamp(opacity_->value(), 0.0, 1.0); }

QStringList ActivityStrip::lines() const
{
    QStringList lines;
    for (const Row& row : rows_)
        lines << row.name + QLatin1Char(' ') + row.verb + QLatin1Char(' ') + row.screen;
    return lines;
}

// The height follows the spring, rounded and never negative even if the spring undershoots.
QSize ActivityStrip::sizeHint() const { return {200, int(std::lround(std::max(0.0, height_->value())))}; }

// The minimum equals the animated height, so the column cannot squeeze the strip below what the
// spring says.
QSize ActivityStrip::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ActivityStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    // The clip keeps rows inside the plate while the height spring is still catching up with a
    // larger row count.
    painter.setClipRect(rect());
    paintPlate(painter, rect(), points(Radius::medium));
    const QFont name = rowFont(QFont::DemiBold), verb = rowFont(QFont::Normal), screen = rowFont(QFont::Medium);
    const double line = std::ceil(QFontMetricsF(name).height());
    // The start at 9 and the 12-pixel inset on both sides match the padding that `heightFor`
    // counts.
    double y = 9;
    const double right = width() - 12;
    for (const Row& row : rows_) {
        double x = 12;
        painter.setPen(Qt::NoPen);
        painter.setBrush(MarkBoard::color(row.slot));
        // The 8-pixel dot in the viewer's slot colour is centred vertically on the row's line.
        painter.drawEllipse(QRectF(x, y + (line - 8) / 2, 8, 8));
        x += 8 + 8;
        // Each piece is elided to the room left before the right inset, then `x` moves by its
        // drawn width plus 8. A long name can therefore leave the verb and screen little or no
        // room.
        const auto draw = [&](const QString& text, const QFont& font, const QColor& colour) {
            const QFontMetricsF metrics(font);
            const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, right - x));
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(QRectF(x, y, std::max(0.0, right - x), line), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += metrics.horizontalAdvance(shown) + 8;
        };
        draw(row.name, name, Cockpit::ink.color());
        draw(row.verb, verb, Cockpit::inkSoft.color());
        draw(row.screen, screen, Cockpit::ink.color());
        // The step from row to row is one line plus 5, the same as in `heightFor`.
        y += line + 5;
    }
}

// ShareView: the column

void ShareView::buildColumn()
{
    // `row_` holds the column and, while the monitor is on, the monitor panel added after it by
    // `refreshMonitor`.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("shareColumn"));
    column->setMinimumWidth(620);
    row_->addWidget(column, 1);
    // The monitor panel comes beside the column, keeping its own width (refreshMonitor).

    column_ = new QVBoxLayout(column);
    // The top margin is 12 pixels deeper than the other sides: 38 against 26.
    column_->setContentsMargins(26, 26 + 12, 26, 26);
    column_->setSpacing(18);

    header_ = new ShareHeader;
    column_->addWidget(header_);
    connect(header_->monitor(), &QAbstractButton::clicked, this, &ShareView::toggleMonitor);
    connect(header_->done(), &QAbstractButton::clicked, this, &ShareView::finish);

    // The expanding spacer takes up the space while no display is listed. `refreshColumn` swaps it
    // with the map, caption, controls and viewers.
    emptySpacer_ = new QWidget;
    emptySpacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column_->addWidget(emptySpacer_, 1);

    // Each source callback reads the state or the coordinator at the moment the map asks, so the
    // map needs only a repaint, not new data, after a change.
    ArrangementMap::Source source;
    source.displays = [this] { return state_->displays(); };
    source.bounds = [this](std::uint32_t id) { return host_.bounds(id); };
    source.title = [this](const CaptureDisplay& display) { return shortName(display); };
    source.subtitle = [this](const CaptureDisplay& display) { return detail(display); };
    source.viewerCount = [this](const CaptureDisplay& display) { return int(host_.broadcast->viewers(display.id).size()); };
    source.marking = [this](const CaptureDisplay& display) { return host_.broadcast->marking(display.id); };
    source.selection = [this] { return state_->selection(); };
    source.select = [this](std::uint32_t id) { state_->setSelection(id); };
    source.onMove = [this](std::uint32_t id, QPointF origin) { move(id, origin); };
    source.clock = host_.clock;
    map_ = new ArrangementMap(std::move(source));
    map_->setObjectName(QStringLiteral("arrangementMap"));
    column_->addWidget(map_);
    // The map reads the bounds in force whenever it draws: a change by anyone redraws it.
    if (host_.mover)
        connect(host_.mover, &DisplayMover::displaysChanged, map_, qOverload<>(&QWidget::update));

    strip_ = new ActivityStrip(*host_.clock);
    column_->addWidget(strip_);
    caption_ = new MapCaption;
    column_->addWidget(caption_);

    // The desktop and preset controls, with what new viewers see.
    column_->addWidget(buildDesktopControls());

    // `peerPlate_` keeps the plate, not the list inside it, so `refreshColumn` can hide the whole
    // plate.
    peerPlate_ = plate(buildPeerList(), Radius::large);
    column_->addWidget(peerPlate_);

    trouble_ = new TroubleLine;
    // The trouble line sits in a plate, and `refreshColumn` shows or hides that plate through
    // `trouble_->parentWidget()`.
    column_->addWidget(plate(trouble_, Radius::large));
    connect(trouble_, &TroubleLine::reopen, this, &ShareView::relaunch);
    connect(trouble_, &TroubleLine::openPrivacySettings, this, &ShareView::openPrivacySettings);
    connect(trouble_, &TroubleLine::tryAgain, this, &ShareView::tryAgain);
    // The final stretch keeps the pieces packed at the top when the window is taller than they
    // need.
    column_->addStretch(1);

    const auto refresh = [this] { refreshColumn(); };
    connect(&session_, &Session::connectedChanged, this, refresh);
    Broadcast* broadcast = host_.broadcast.get();
    connect(broadcast, &Broadcast::assignmentsChanged, this, refresh);
    connect(broadcast, &Broadcast::controlledChanged, this, refresh);
    connect(broadcast, &Broadcast::problemChanged, this, refresh);
    // A change in captures only affects the dot and status, so only the header is refreshed.
    connect(broadcast, &Broadcast::capturesChanged, this, &ShareView::refreshHeader);
    // Activity changes often, so it refreshes only what shows activity: the strip, the header, the
    // map and the viewers, not the whole column.
    connect(broadcast, &Broadcast::activityChanged, this, [this] {
        refreshStrip();
        refreshHeader();
        map_->update();
        refreshPeers();
    });
    // Each of these state changes rebuilds the whole column through `refreshColumn`.
    for (auto changed : {&ShareState::displaysChanged, &ShareState::fallbackChanged, &ShareState::extendedChanged,
                         &ShareState::problemChanged, &ShareState::needsRelaunchChanged, &ShareState::selectionChanged,
                         &ShareState::showMonitorChanged})
        connect(state_, changed, this, refresh);
    // A change of the monitor setting also refreshes the column, which updates the toggle's `on`
    // state through `refreshHeader`.
    connect(state_, &ShareState::showMonitorChanged, this, &ShareView::refreshMonitor);
    for (auto changed : {&ShareState::displaysChanged, &ShareState::extendedChanged})
        connect(state_, changed, this, &ShareView::rememberNames);
    // The signals fire only on later changes, so one initial pass fills the names, the column and
    // the monitor panel.
    rememberNames();
    refreshColumn();
    refreshMonitor();
    // Turning the monitor on or off animates the toggle (a spring of 0.2 s, 0.85), from its look now.
    header_->monitor()->animate(*host_.clock, 0.2, 0.85);
}

void ShareView::refreshMonitor()
{
    // Made when the setting is switched on and dropped when it is switched off; the hub and the
    // panel's own setting outlive it.
    const bool shown = state_->showMonitor();
    // Nothing is done when the panel already matches the setting, so repeated signals neither
    // build a second panel nor delete a missing one.
    if (shown == (monitorPanel_ != nullptr))
        return;
    if (!shown) {
        // The member is cleared before the panel is deleted, so nothing reads a pointer to a
        // deleted panel.
        delete std::exchange(monitorPanel_, nullptr);
        return;
    }
    monitorPanel_ =
        new DiagnosticsPanel(*host_.diagnostics, [this](std::uint32_t id) { return monitorScreenName(id); }, this);
    // The panel is added after the column with no stretch, so it sits at the far end and the
    // column takes the spare width.
    row_->addWidget(monitorPanel_);
}

void ShareView::refreshColumn()
{
    const bool listed = !state_->displays().empty();
    emptySpacer_->setVisible(!listed);
    map_->setVisible(listed);
    caption_->setVisible(listed);
    desktopControls_->setVisible(listed);
    peerPlate_->setVisible(listed);
    map_->update();
    // The tiles as assistive technologies read them, a line each: name and subtitle.
    QStringList tiles;
    // Each tile reads as its name, a colon and its subtitle, for example "Studio: 2 watching".
    for (const CaptureDisplay& display : state_->displays())
        tiles << shortName(display) + QStringLiteral(": ") + detail(display).value_or(QString());
    map_->setAccessibleDescription(tiles.join(QLatin1Char('\n')));
    caption_->setText(mapCaption());
    refreshHeader();
    refreshStrip();
    refreshFallbackPicker();
    refreshDesktopControls();
    refreshPeers();
    // The trouble line is filled only when there is an issue. Its plate's visibility follows
    // whether there is one.
    const std::optional<QString> trouble = issue();
    if (trouble)
        trouble_->present(*trouble, state_->needsRelaunch(), *trouble != ExtendedDesktops::limitText());
    trouble_->parentWidget()->setVisible(trouble.has_value());
}

void ShareView::refreshHeader()
{
    // The dot is lit while the coordinator reports capturing.
    header_->dot()->setLit(host_.broadcast->capturing());
    header_->status()->setText(status());
    header_->monitor()->setOn(state_->showMonitor());
}

void ShareView::refreshStrip()
{
    std::vector<ActivityStrip::Row> rows;
    std::vector<std::pair<PeerId, BroadcastActivity>> entries;
    // `QHash` order is arbitrary, so the entries are copied into a vector and sorted by slot. The
    // stable sort keeps the copy's order for equal slots.
    const QHash<PeerId, BroadcastActivity>& activity = host_.broadcast->activity();
    for (auto it = activity.begin(); it != activity.end(); ++it)
        entries.emplace_back(it.key(), it.value());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.slot < b.second.slot; });
    for (const auto& [viewer, entry] : entries)
        rows.push_back({entry.slot, viewer.displayName(), entry.verb(), screenName(entry.display)});
    strip_->setRows(std::move(rows));
    // The strip shows only with listed displays and some activity. When activity empties,
    // `setRows` ignores the empty rows and the strip fades out with its last ones.
    strip_->setShown(!state_->displays().empty() && !activity.isEmpty());
}

void ShareView::toggleMonitor()
{
    state_->setShowMonitor(!state_->showMonitor());
}

QString ShareView::status() const
{
    // The count picks the wording: 0 gives "Nobody watching yet", 1 gives "Sharing to 1 person",
    // and 3 gives "Sharing to 3 people".
    const qsizetype n = session_.connected().size();
    if (n == 0)
        return QStringLiteral("Nobody watching yet");
    if (n == 1)
        return QStringLiteral("Sharing to 1 person");
    return QStringLiteral("Sharing to %1 people").arg(n);
}

std::optional<QString> ShareView::detail(const CaptureDisplay& display) const
{
    // A display nobody watches shows its size, such as "1920×1080". Otherwise it shows how many
    // are watching.
    const qsizetype n = host_.broadcast->viewers(display.id).size();
    if (n == 0)
        return QStringLiteral("%1\u00D7%2").arg(display.bounds.width()).arg(display.bounds.height());
    if (n == 1)
        return QStringLiteral("1 watching");
    return QStringLiteral("%1 watching").arg(n);
}

QString ShareView::mapCaption() const
{
    const std::optional<std::uint32_t> selected = state_->selection();
    const std::vector<CaptureDisplay>& displays = state_->displays();
    // With no selection, or a selection no longer in the list, nothing is found and the hint is
    // shown.
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [&](const CaptureDisplay& d) { return selected && d.id == *selected; });
    if (found == displays.end())
        return kCaptionHint;
    QStringList names;
    for (const PeerId& viewer : host_.broadcast->viewers(found->id))
        names << viewer.displayName();
    // Viewer names are sorted by code point and joined, for example "Studio — Ann, bob", or
    // "Studio — nobody watching" when the list is empty.
    std::sort(names.begin(), names.end(), codePointLess);
    return shortName(*found) + QStringLiteral(" \u2014 ") +
           (names.isEmpty() ? QStringLiteral("nobody watching") : names.join(QStringLiteral(", ")));
}

void ShareView::move(std::uint32_t display, QPointF origin)
{
    // The task is started and left to run. `moveAndReload` guards itself against the view going
    // away.
    auto moving = moveAndReload(display, origin);
    Q_UNUSED(moving);
}

QCoro::Task<> ShareView::moveAndReload(std::uint32_t display, QPointF origin)
{
    // The guard detects whether the view was destroyed while the move was awaited.
    QPointer<ShareView> self(this);
    // Whole points, halves away from zero; an origin that is not finite or out of range moves nothing.
    const std::optional<QPoint> whole = wholeOrigin(origin);
    // The mover is held in a guarded pointer. Without a mover or a whole origin no move is made,
    // but the list is still reloaded below, so the map shows the displays as they stand.
    if (QPointer<DisplayMover> mover = host_.mover; whole && mover) {
        // What the mover made of it shows in the reloaded list.
        auto moving = mover->move(display, QPointF(*whole));
        co_await std::move(moving);
        // If the view is gone after the await, nothing more runs, since `loadDisplays` would touch
        // members of a destroyed object.
        if (!self)
            co_return;
    }
    loadDisplays();
}

}  // namespace qm
