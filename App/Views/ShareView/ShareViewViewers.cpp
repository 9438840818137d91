// Who sees what: the viewer list with its control switches and screen pickers, the picker of
// what new viewers see, and the bindings between them and the coordinator.

#include "App/Views/ShareView/ShareViewViewers.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/Symbols.h"
#include "App/EscapedText.h"
#include "App/Marks/MarkBoard.h"
#include "App/Session/Session.h"
#include "App/Views/ShareView/ShareView.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace qm {

namespace {

// One width serves both the row pickers and the SCREEN heading, so the heading stands over the
// picker column.
constexpr int kPickerWidth = 190;
const QString kNobody = QStringLiteral("Nobody has joined. On their device: Watch someone, then pick this computer.");

StyledLabel* eyebrow(const QString& text)
{
    const StyledText styled = Cockpit::eyebrow(text);
    auto* label = new StyledLabel(styled.text, styled.font, Cockpit::inkSoft);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QComboBox* makePicker()
{
    auto* picker = new QComboBox;
    picker->setFont(systemFont(11));
    picker->setFocusPolicy(Qt::StrongFocus);
    return picker;
}

}  // namespace

// Items are rebuilt only when any text or identifier differs, so an unchanged list is left alone.
// findData gives -1 when current is not listed, for instance a fallback of 0 with no display 0,
// and index -1 leaves the picker showing no choice.
void showChoices(QComboBox& picker, const DisplayChoices& choices, std::uint32_t current)
{
    bool same = picker.count() == int(choices.size());
    for (int i = 0; same && i < picker.count(); ++i)
        same = picker.itemText(i) == choices[std::size_t(i)].first &&
               picker.itemData(i).toUInt() == choices[std::size_t(i)].second;
    if (!same) {
        picker.clear();
        for (const auto& [name, id] : choices)
            picker.addItem(name, QVariant::fromValue<uint>(id));
    }
    picker.setCurrentIndex(picker.findData(QVariant::fromValue<uint>(current)));
}

// ControlSwitch

ControlSwitch::ControlSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("controlSwitch"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A click never flips the switch itself: it asks for the opposite of what it shows, and it
    // changes only when setOn is later called with the coordinator's answer.
    connect(this, &QAbstractButton::clicked, this, [this] { emit requested(!on_); });
}

// Repaints only when the state actually changes.
void ControlSwitch::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    update();
}

// For a 40×20 widget the track is 39×19 with radius 9.5, and the knob is 16 across, 1.5 in from
// the left edge when off and from the right edge when on.
void ControlSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(QPen(Cockpit::hairline.color(), 1));
    painter.setBrush(on_ ? Cockpit::accent.color() : Cockpit::hairline.color());
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 3;
    const double x = on_ ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

// ViewerRow

ViewerRow::ViewerRow(PeerId viewer, QWidget* parent) : QWidget(parent), viewer_(std::move(viewer))
{
    // The horizontal margin 4 + 8 keeps the label clear of the highlight, which paintEvent insets
    // 4 from each side.
    setObjectName(QStringLiteral("viewerRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4 + 8, 5, 4 + 8, 5);
    row->setSpacing(9);
    // label_ draws nothing and lets clicks through to the row; its geometry is only the room that
    // paintEvent and reactionRect lay out the symbol, name, dot and reaction in.
    label_ = new QWidget;
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setMinimumHeight(int(std::ceil(QFontMetricsF(font()).height())));
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1);
    // Adds 3 to the layout spacing of 9, so the gap before the switch is 12.
    row->addSpacing(12 - 9);
    switch_ = new ControlSwitch;
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    picker_ = makePicker();
    picker_->setObjectName(QStringLiteral("screenPicker"));
    picker_->setFixedWidth(kPickerWidth);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    const QString name = viewer_.displayName();
    setAccessibleName(name);
    switch_->setToolTip(plainToolTip(QStringLiteral("Let %1 click and type on this screen").arg(name)));
    switch_->setAccessibleName(QStringLiteral("Give %1 control").arg(name));
    connect(switch_, &ControlSwitch::requested, this, &ViewerRow::controlRequested);
    // activated fires only on the user's choice, not on showChoices changing the index.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        emit screenPicked(picker_->itemData(index).toUInt());
    });
    // The name is set here so a paint before the first setLook still shows it.
    look_.name = name;
}

// The switch and picker are set on every call, so after a refused or pending change they fall back
// to the stored state; only the painted part waits for a changed look.
void ViewerRow::setLook(const Look& look)
{
    switch_->setOn(look.controlled);
    showChoices(*picker_, look.choices, look.screen);
    if (look == look_)
        return;
    look_ = look;
    update();
}

QRect ViewerRow::labelRect() const { return label_->geometry(); }

// Repeats paintEvent's horizontal steps: symbol, gap 9, name width capped at the room, gap 9, the
// 7-wide dot, gap 9, then a 20-wide box; it is empty unless the activity is a reaction.
QRect ViewerRow::reactionRect() const
{
    if (!look_.activity || look_.activity->kind != BroadcastActivity::Kind::reacted)
        return {};
    const QRect room = labelRect();
    const QFontMetricsF nameMetrics(systemFont(13, look_.highlighted ? QFont::DemiBold : QFont::Normal));
    const double symbol = 12 * symbolScale;
    const double x = room.left() + symbol + 9 + std::min<double>(nameMetrics.horizontalAdvance(look_.name), room.width()) + 9 + 7 + 9;
    return QRect(int(x), room.top(), 20, room.height());
}

void ViewerRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look_.highlighted)
        painter.fillPath(continuousRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 7), Cockpit::accent.opacity(0.12).color());
    const QRect room = labelRect();
    double x = room.left();
    const double symbol = 12 * symbolScale;
    paintSymbol(painter, QRectF(x, room.center().y() - symbol / 2, symbol, symbol), QStringLiteral("ipad.and.iphone"), 12,
                (look_.highlighted ? Cockpit::accent : Cockpit::inkSoft).color());
    x += symbol + 9;
    const QFont nameFont = systemFont(13, look_.highlighted ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF metrics(nameFont);
    // With any activity, 45 (9 + 7 + 9 + 20) is held back for the dot and reaction; the room never
    // goes below zero.
    const double nameRoom = std::max(0.0, room.right() - x - (look_.activity ? 9 + 7 + 9 + 20 : 0));
    const QString shown = metrics.elidedText(look_.name, Qt::ElideRight, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(Cockpit::ink.color());
    painter.drawText(QRectF(x, room.top(), nameRoom, room.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The dot starts after the elided name as drawn, not after the full name.
    x += metrics.horizontalAdvance(shown) + 9;
    if (!look_.activity)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(MarkBoard::color(look_.activity->slot));
    painter.drawEllipse(QRectF(x, room.center().y() - 3.5, 7, 7));
    x += 7 + 9;
    if (look_.activity->kind == BroadcastActivity::Kind::reacted) {
        painter.setFont(systemFont(13));
        painter.setPen(Cockpit::ink.color());
        painter.drawText(QRectF(x, room.top(), 20, room.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         reactionEmoji(look_.activity->reaction));
    }
}

// Every tooltip event is handled here: the reaction's label shows only over the reaction box, any
// other position hides the tooltip.
bool ViewerRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (reactionRect().contains(help->pos()) && look_.activity)
            QToolTip::showText(help->globalPos(), reactionLabel(look_.activity->reaction), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Only the left button selects; other presses are swallowed without reaching the base class.
void ViewerRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

// PeerList

PeerList::PeerList(QWidget* parent) : QWidget(parent)
{
    // The heading row puts WATCHING at the left and CONTROL and SCREEN at the right, over the
    // switch and picker of each row.
    setObjectName(QStringLiteral("peerList"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* heads = new QHBoxLayout;
    heads->setContentsMargins(12, 11, 12, 7);
    heads->setSpacing(8);
    heads->addWidget(eyebrow(QStringLiteral("WATCHING")));
    heads->addStretch(1);
    heads->addWidget(eyebrow(QStringLiteral("CONTROL")));
    StyledLabel* screen = eyebrow(QStringLiteral("SCREEN"));
    screen->setFixedWidth(kPickerWidth);
    heads->addWidget(screen);
    stack->addLayout(heads);
    rowsBox_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 6);
    rowsLayout_->setSpacing(0);
    stack->addWidget(rowsBox_);
    empty_ = new StyledLabel(kNobody, textFont(TextStyle::callout), Cockpit::inkSoft);
    empty_->setObjectName(QStringLiteral("nobodyJoined"));
    empty_->setContentsMargins(0, 0, 0, 0);
    auto* emptyBox = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyBox);
    emptyLayout->setContentsMargins(12, 0, 12, 13);
    emptyLayout->addWidget(empty_);
    stack->addWidget(emptyBox);
    // The initial empty list only sets visibility, showing the "nobody" text, since it equals
    // viewers_ and returns early.
    setViewers({});
}

// Visibility is set on every call; rows are rebuilt only when the list differs. Example: old [A,
// B], new [B, C]: B's row is kept, A's is removed and deleted later, C's is created, then B sits
// at 0 and C at 1.
void PeerList::setViewers(const QList<PeerId>& viewers)
{
    rowsBox_->setVisible(!viewers.isEmpty());
    empty_->parentWidget()->setVisible(viewers.isEmpty());
    if (viewers == viewers_)
        return;
    viewers_ = viewers;
    std::map<QUuid, ViewerRow*> kept;
    for (const PeerId& viewer : viewers) {
        auto found = rows_.find(viewer.id());
        if (found != rows_.end()) {
            kept[viewer.id()] = found->second;
            rows_.erase(found);
        }
    }
    // Rows of viewers who left go once their events are done.
    for (auto& [id, row] : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    for (int i = 0; i < int(viewers.size()); ++i) {
        const PeerId& viewer = viewers[i];
        // operator[] inserts a null entry for a viewer with no row, which marks the row as fresh.
        ViewerRow*& row = rows_[viewer.id()];
        const bool fresh = row == nullptr;
        if (fresh)
            row = new ViewerRow(viewer);
        rowsLayout_->removeWidget(row);
        rowsLayout_->insertWidget(i, row);
        // rowAdded fires once per new row, so its connections are never doubled for a kept row.
        if (fresh)
            emit rowAdded(row);
    }
}

// Rows come in viewer order; at() finds each one because setViewers gives every listed viewer a
// row.
std::vector<ViewerRow*> PeerList::rows() const
{
    std::vector<ViewerRow*> rows;
    for (const PeerId& viewer : viewers_)
        rows.push_back(rows_.at(viewer.id()));
    return rows;
}

ViewerRow* PeerList::row(const PeerId& viewer) const
{
    auto found = rows_.find(viewer.id());
    // nullptr for a viewer who has no row.
    return found == rows_.end() ? nullptr : found->second;
}

// ShareView: the list, the pickers and their bindings

QWidget* ShareView::buildPeerList()
{
    peerList_ = new PeerList;
    // The viewer is captured by value, so each connection keeps acting on its own viewer even
    // after the row's position changes.
    connect(peerList_, &PeerList::rowAdded, this, [this](ViewerRow* row) {
        const PeerId viewer = row->viewer();
        connect(row, &ViewerRow::clicked, this, [this, viewer] { selectViewer(viewer); });
        connect(row, &ViewerRow::controlRequested, this, [this, viewer](bool on) { setControl(viewer, on); });
        connect(row, &ViewerRow::screenPicked, this, [this, viewer](std::uint32_t id) { setScreen(viewer, id); });
    });
    return peerList_;
}

QWidget* ShareView::buildFallbackControl()
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(eyebrow(QStringLiteral("NEW VIEWERS SEE")), 0, Qt::AlignVCenter);
    fallbackPicker_ = makePicker();
    fallbackPicker_->setObjectName(QStringLiteral("fallbackPicker"));
    fallbackPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(fallbackPicker_, 0, Qt::AlignVCenter);
    // After storing the choice the picker is rebuilt from the state, so it shows what was stored,
    // or no choice if the identifier was not among the displays.
    connect(fallbackPicker_, &QComboBox::activated, this, [this](int index) {
        setFallbackBinding(fallbackPicker_->itemData(index).toUInt());
        refreshFallbackPicker();
    });
    return box;
}

void ShareView::refreshFallbackPicker()
{
    DisplayChoices choices;
    for (const CaptureDisplay& display : state_->displays())
        choices.emplace_back(shortName(display), display.id);
    showChoices(*fallbackPicker_, choices, fallbackBinding());
}

void ShareView::refreshPeers()
{
    // Rows follow the session's connected viewers, then each gets its look from the broadcast's
    // assignments, activity and control set.
    const QList<PeerId>& viewers = session_.connected();
    peerList_->setViewers(viewers);
    DisplayChoices choices;
    for (const CaptureDisplay& display : state_->displays())
        choices.emplace_back(shortName(display), display.id);
    const QHash<PeerId, std::uint32_t>& assignments = host_.broadcast->assignments();
    const QHash<PeerId, BroadcastActivity>& activity = host_.broadcast->activity();
    const std::optional<std::uint32_t> selected = state_->selection();
    for (ViewerRow* row : peerList_->rows()) {
        const PeerId& viewer = row->viewer();
        ViewerRow::Look look;
        look.name = viewer.displayName();
        // Highlighted only when a display is selected and the viewer is assigned that very
        // display; a viewer with no assignment is never highlighted.
        look.highlighted = selected && assignments.contains(viewer) && assignments.value(viewer) == *selected;
        if (activity.contains(viewer))
            look.activity = activity.value(viewer);
        look.controlled = controlBinding(viewer);
        look.choices = choices;
        look.screen = screenBinding(viewer);
        row->setLook(look);
    }
}

// A viewer's explicit assignment wins; otherwise the fallback display, and 0 when there is none.
std::uint32_t ShareView::screenBinding(const PeerId& viewer) const
{
    const QHash<PeerId, std::uint32_t>& assignments = host_.broadcast->assignments();
    if (assignments.contains(viewer))
        return assignments.value(viewer);
    return state_->fallbackId().value_or(0);
}

void ShareView::setScreen(const PeerId& viewer, std::uint32_t display)
{
    // The picker keeps showing what the coordinator has stored until the assignment has run.
    const auto assign = [](std::shared_ptr<Broadcast> broadcast, PeerId viewer, std::uint32_t display,
                           std::vector<CaptureDisplay> displays) -> QCoro::Task<> {
        // The lambda takes its arguments by value, so the coroutine frame keeps its own broadcast
        // pointer, viewer and display list after setScreen returns.
        auto assigning = broadcast->assign(viewer, display, displays);
        co_await std::move(assigning);
    };
    auto assigning = assign(host_.broadcast, viewer, display, state_->displays());
    Q_UNUSED(assigning);
    // The rows are refreshed at once, before the assignment has run.
    refreshPeers();
}

bool ShareView::controlBinding(const PeerId& viewer) const { return host_.broadcast->controlled().contains(viewer); }

// A refused change shows the needs window once and raises needsAccessibility, whose signal brings
// the accessibility prompt; the refresh then returns the switch to the actual state.
void ShareView::setControl(const PeerId& viewer, bool granted)
{
    if (!host_.broadcast->setControl(viewer, granted)) {
        refusedGrant();
        state_->setNeedsAccessibility(true);
    }
    refreshPeers();
}

std::uint32_t ShareView::fallbackBinding() const { return state_->fallbackId().value_or(0); }

// An identifier not among the current displays stores no fallback at all.
void ShareView::setFallbackBinding(std::uint32_t display)
{
    std::optional<CaptureDisplay> chosen;
    for (const CaptureDisplay& d : state_->displays())
        if (d.id == display) {
            chosen = d;
            break;
        }
    state_->setFallback(chosen);
}

// The selection becomes the viewer's assigned display, or is cleared when the viewer has none.
void ShareView::selectViewer(const PeerId& viewer)
{
    const QHash<PeerId, std::uint32_t>& assignments = host_.broadcast->assignments();
    state_->setSelection(assignments.contains(viewer) ? std::optional(assignments.value(viewer)) : std::nullopt);
}

}  // namespace qm
