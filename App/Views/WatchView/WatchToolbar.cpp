/*
 * Builds and drives the viewer's floating toolbar: a closed round button and two copies of the
 * open bar, one with labels and one with symbols only, placed in the container from the state's
 * spot, its nudge and the morph spring. Changes in WatchState and ViewerState feed refresh, which
 * sets selection and the Control or Ask choice, and relayout, which sets geometry, which chrome
 * and row show, the click mask, the squish size and the backdrop. An event filter on the toolbar
 * and its children watches presses, so a drag moves the nudge and a drop picks the nearest spot
 * and lets the settle spring bring the nudge back to zero.
 */
#include "App/Views/WatchView/WatchToolbar.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/DesignSystem/Effects/ToolbarSquish.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/WatchView/ToolbarButtons.h"
#include "App/Views/WatchView/WatchState.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRegion>

namespace qm {

namespace {

// The sizes the squish is told, whatever the toolbar's real size.
const QSizeF kSquishOpen(260, 58);
const QSizeF kSquishClosed(44, 44);

}  // namespace

WatchToolbar::WatchToolbar(WatchState& state, Actions actions, Clock& clock, QWidget* container)
    : QWidget(container), state_(state), actions_(std::move(actions))
{
    // Made before the button and rows, so those later siblings stack above both chromes.
    closedChrome_ = new FloatingMaterial(nullptr, qreal(closedRadius), this);
    openChrome_ = new FloatingMaterial(nullptr, qreal(openRadius), this);
    setObjectName(QStringLiteral("toolbar"));
    closed_ = new ClosedToolbarButton([this] { actions_.setOpen(true); }, this);
    closed_->setObjectName(QStringLiteral("toolbarButton"));
    // Both rows exist all the time; relayout shows at most one of them, and only while open.
    named_ = buildRow(true);
    symbols_ = buildRow(false);
    // Keys are not passed to the host: typing while watching must press no button here.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::NoFocus);

    // One effect for the whole toolbar; its progress follows WatchState::squishProgress.
    squish_ = new ToolbarSquish(this);
    setGraphicsEffect(squish_);

    // The morph starts at the current open state without animating, so a toolbar made open shows
    // open at once.
    const double open = state_.toolbarOpen() ? 1 : 0;
    // The callback only lays out again; relayout reads the spring's value itself to blend the
    // closed and open frames.
    morph_ = std::make_unique<SpringAnimation>(morphResponse, morphDamping, open, [this](double) { relayout(); },
                                               clock);
    // Starts at 0 and leaves the nudge alone until a drop; its value scales settleFrom_, so 1 is
    // the offset at the drop and 0 is rest at the spot.
    settle_ = std::make_unique<SpringAnimation>(settleResponse, settleDamping, 0,
                                                [this](double f) { state_.setNudge(settleFrom_ * f); }, clock);

    // Animating the morph and laying out at once makes chrome, button and row visibility switch
    // immediately while the frame keeps blending.
    connect(&state_, &WatchState::toolbarOpenChanged, this, [this] {
        morph_->animateTo(state_.toolbarOpen() ? 1 : 0);
        relayout();
    });
    connect(&state_, &WatchState::squishProgressChanged, this,
            [this] { squish_->setProgress(state_.squishProgress()); });
    connect(&state_, &WatchState::nudgeChanged, this, &WatchToolbar::relayout);
    connect(&state_, &WatchState::spotNameChanged, this, &WatchToolbar::relayout);
    // These change which of Control or Ask shows and the Ask label, so the rows' size hints may
    // change too.
    for (auto signal : {&ViewerState::toolChanged, &ViewerState::mayControlChanged, &ViewerState::askedChanged})
        connect(&state_.viewer(), signal, this, [this] {
            refresh();
            relayout();
        });

    // Must run after the rows are built: only the toolbar and the children present now get the
    // filter.
    filterEvents(this);
    // The container is filtered only for its Resize, which re-places the toolbar.
    container->installEventFilter(this);
    refresh();
    relayout();
}

WatchToolbar::~WatchToolbar() = default;

// named picks labels or symbols on every ToolButton; the buttons have no parent until add
// reparents them into the row in left-to-right order.
WatchToolbar::Row WatchToolbar::buildRow(bool named)
{
    Row row;
    row.widget = new QWidget(this);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(11, 7, 11, 7);
    layout->setSpacing(spacing);
    auto add = [layout](QWidget* widget) {
        widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    };
    auto tool = [&](const QString& text, const QString& symbol, ViewerTool choice) {
        auto* button = new ToolButton(text, symbol, named, false, false, std::nullopt,
                                      [this, choice] { actions_.choose(choice); });
        button->setObjectName(QStringLiteral("tool:") + text);
        add(button);
        return button;
    };
    row.watch = tool(QStringLiteral("Watch"), QStringLiteral("eye"), ViewerTool::watch());
    row.point = tool(QStringLiteral("Point"), QStringLiteral("smallcircle.filled.circle"),
                     ViewerTool::mark(Packet::Mark::point));
    row.draw = tool(QStringLiteral("Draw"), QStringLiteral("scribble"), ViewerTool::mark(Packet::Mark::draw));
    row.control = tool(QStringLiteral("Control"), QStringLiteral("cursorarrow.click"), ViewerTool::control());
    // Ask shares Control's symbol; both are always in the row and refreshRow shows exactly one of
    // them.
    row.ask = new ToolButton(QStringLiteral("Ask"), QStringLiteral("cursorarrow.click"), named, false, true,
                             QStringLiteral("Ask for control of this screen"), [this] { actions_.ask(); });
    row.ask->setObjectName(QStringLiteral("tool:Ask"));
    add(row.ask);
    add(new ToolbarDivider);
    for (Packet::Reaction reaction :
         {Packet::Reaction::hand, Packet::Reaction::yes, Packet::Reaction::no, Packet::Reaction::tooSmall})
        add(new ReactionButton(reaction, [this, reaction] { actions_.react(reaction); }));
    auto* erase = new IconButton(QStringLiteral("eraser"), QStringLiteral("Erase what you drew"), Cockpit::ink,
                                 [this] { actions_.erase(); });
    erase->setObjectName(QStringLiteral("eraseButton"));
    add(erase);
    auto* close = new IconButton(QStringLiteral("chevron.down"), QStringLiteral("Close tools"), Cockpit::inkSoft,
                                 [this] { actions_.setOpen(false); });
    close->setObjectName(QStringLiteral("closeToolsButton"));
    add(close);
    row.widget->hide();
    return row;
}

void WatchToolbar::refresh()
{
    closed_->setTool(state_.tool());
    refreshRow(named_);
    refreshRow(symbols_);
}

// Both rows get the same refresh, so switching rows on a resize keeps the selection and the Ask
// state.
void WatchToolbar::refreshRow(const Row& row)
{
    const ViewerTool tool = state_.tool();
    const ViewerState& viewer = state_.viewer();
    row.watch->setSelected(tool == ViewerTool::watch());
    row.point->setSelected(tool == ViewerTool::mark(Packet::Mark::point));
    row.draw->setSelected(tool == ViewerTool::mark(Packet::Mark::draw));
    row.control->setSelected(tool == ViewerTool::control());
    row.control->setVisible(viewer.mayControl());
    row.ask->setVisible(!viewer.mayControl());
    // Ask stays dimmed until it has been asked, then reads "Asked".
    row.ask->setLabelText(viewer.asked() ? QStringLiteral("Asked") : QStringLiteral("Ask"));
    row.ask->setDimmed(!viewer.asked());
}

// Depends on labelsFit_ from the last relayout.
const WatchToolbar::Row& WatchToolbar::shownRow() const { return labelsFit_ ? named_ : symbols_; }

void WatchToolbar::relayout()
{
    QWidget* container = parentWidget();
    const QSizeF area = container->size();
    const bool open = state_.toolbarOpen();
    // The labelled row is used only if it fits inside both paddings: in a 600-wide container 560
    // is left, so a named row hinting 580 falls back to symbols.
    labelsFit_ = named_.widget->sizeHint().width() <= area.width() - 2 * padding;
    const Row& row = shownRow();

    // The closed and the open form, each placed by the spot; the frame morphs between them.
    const QPointF anchor = toolbarSpot::anchor(state_.spot());
    // The anchor spreads the leftover space: in an 800×600 area, an inner 300×44 becomes 340×84
    // outer, and an anchor of (0.5, 1) puts it at (230, 516).
    auto place = [&](QSizeF inner) {
        const QSizeF outer = inner + QSizeF(2 * padding, 2 * padding);
        return QRectF(QPointF(anchor.x() * (area.width() - outer.width()), anchor.y() * (area.height() - outer.height())),
                      outer);
    };
    const QRectF closed = place(QSizeF(ClosedToolbarButton::side, ClosedToolbarButton::side));
    const QRectF opened = place(QSizeF(row.widget->sizeHint()));
    // Position and size blend linearly: at m 0.5 the frame lies halfway between the closed and
    // open rectangles.
    const double m = morph_->value();
    const QRectF frame(closed.topLeft() + (opened.topLeft() - closed.topLeft()) * m,
                       closed.size() + (opened.size() - closed.size()) * m);
    // The nudge is added after the blend, so drag and settle offsets move either form alike.
    setGeometry(frame.translated(state_.nudge()).toRect());

    // The chrome is the frame less the padding on every side; the padding is the part the mask
    // leaves open.
    const QRect chrome = rect().adjusted(padding, padding, -padding, -padding);
    closedChrome_->setGeometry(chrome);
    openChrome_->setGeometry(chrome);
    // Visibility follows the open state at once, not the morph value.
    closedChrome_->setVisible(!open);
    openChrome_->setVisible(open);
    closed_->setVisible(!open);
    // Centres a size on the chrome's centre, so the content stays centred while the frame grows or
    // shrinks.
    auto centred = [centre = QRectF(chrome).center()](QSize size) {
        return QRectF(QPointF(0, 0), QSizeF(size)).translated(centre - QPointF(size.width(), size.height()) / 2).toRect();
    };
    closed_->setGeometry(centred(closed_->size()));
    for (const Row* r : {&named_, &symbols_})
        r->widget->setVisible(open && r == &row);
    // The row keeps its full size hint even while the frame is still small; the mask below clips
    // what lies outside the chrome.
    row.widget->setGeometry(centred(row.widget->sizeHint()));
    // Clicks reach the toolbar only where its chrome is; the padding lets them through.
    setMask(QRegion(continuousRoundedRect(chrome, open ? openRadius : closedRadius).toFillPolygon().toPolygon()));
    squish_->setSize(open ? kSquishOpen : kSquishClosed);
    // Moving the toolbar shifts where the picture lies relative to it, so the backdrop is sent
    // again.
    updateBackdrop();
}

void WatchToolbar::setBackdrop(const QImage& picture, const QRectF& pictureInContainer)
{
    backdrop_ = picture;
    backdropRect_ = pictureInContainer;
    updateBackdrop();
}

// A null picture clears both chromes; otherwise only the visible one gets it, moved from container
// to toolbar coordinates, and the other gets it on the relayout that shows it.
void WatchToolbar::updateBackdrop()
{
    for (FloatingMaterial* chrome : {closedChrome_, openChrome_}) {
        if (backdrop_.isNull())
            chrome->clearBackdrop();
        else if (chrome->isVisibleTo(this))
            chrome->setBackdrop(backdrop_, backdropRect_.translated(-QPointF(pos())));
    }
}

double WatchToolbar::morph() const { return morph_->value(); }

bool WatchToolbar::isSettling() const { return settle_->isRunning(); }

bool WatchToolbar::showsLabels() const { return labelsFit_; }

QRect WatchToolbar::chromeInContainer() const
{
    // Same rectangle as the chrome, but in container coordinates.
    return geometry().adjusted(padding, padding, -padding, -padding);
}

QList<QAbstractButton*> WatchToolbar::openButtons() const
{
    QList<QAbstractButton*> buttons;
    // isHidden, not isVisible, so the list is right even while the row itself is hidden; the
    // divider is not a button and is left out.
    for (QAbstractButton* button : shownRow().widget->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (!button->isHidden())
            buttons << button;
    }
    return buttons;
}

void WatchToolbar::filterEvents(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool WatchToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // The container's events are only looked at, never consumed.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            relayout();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A second button or a press during a press is ignored; returning false lets the button
        // still get the press and click if no drag follows.
        if (mouse->button() == Qt::LeftButton && !drag_.isPressed()) {
            drag_.press(mouse->globalPosition());
            pressedWidget_ = qobject_cast<QWidget*>(watched);
            pressed_ = qobject_cast<QAbstractButton*>(watched);
            // Pins a running settle where it is, so a drag caught mid-settle starts from where the
            // toolbar is shown.
            if (settle_->isRunning())
                settle_->jumpTo(settle_->value());
            dragBase_ = state_.nudge();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!drag_.isPressed())
            return false;
        // Yields nothing until the pointer has moved far enough to count as a drag, so small
        // jitters stay clicks.
        const std::optional<QPointF> translation = drag_.move(mouse->globalPosition());
        if (!translation)
            return false;
        // A drag is not a click: the button under the press lets go without clicking.
        if (pressed_)
            pressed_->setDown(false);
        state_.setNudge(dragBase_ + *translation);
        // Consumed so the button under the pointer sees no drag moves.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !drag_.isPressed())
            return false;
        // The release is not consumed; for a drag, lifting the button first means its release
        // clicks nothing.
        const bool wasDrag = drag_.release();
        if (wasDrag && pressed_)
            pressed_->setDown(false);  // so its release clicks nothing
        pressed_ = nullptr;
        pressedWidget_ = nullptr;
        if (wasDrag)
            dropped(parentWidget()->mapFromGlobal(mouse->globalPosition()));
        return false;
    }
    case QEvent::Hide: {
        // What was pressed went away under the pointer (the toolbar closed by itself, the host
        // was lost): its release goes elsewhere, so the press ends here, and a drag with it.
        auto* hidden = qobject_cast<QWidget*>(watched);
        if (drag_.isPressed() && hidden && pressedWidget_ &&
            (hidden == pressedWidget_ || hidden->isAncestorOf(pressedWidget_)))
            cancelPress();
        return false;
    }
    default:
        return false;
    }
}

// Unlike a drop, a cancelled drag keeps the old spot and jumps back to it without settling.
void WatchToolbar::cancelPress()
{
    const bool wasDrag = drag_.release();
    if (pressed_)
        pressed_->setDown(false);
    pressed_ = nullptr;
    pressedWidget_ = nullptr;
    if (wasDrag)
        state_.setNudge({});  // back to its spot
}

// Order matters: pos is read before the spot changes, because the spot and nudge signals re-lay
// out at once. Shown at (300, 200) with a new rest of (460, 516), settleFrom_ is (-160, -316);
// jumpTo(1) puts it back where it was let go and the spring eases to the new spot.
void WatchToolbar::dropped(QPointF inContainer)
{
    const ToolbarSpot spot = toolbarSpot::nearest(inContainer, QSizeF(parentWidget()->size()));
    // Settle into the new spot from where the toolbar was let go.
    const QPointF shown = QPointF(pos());
    state_.setSpotName(toolbarSpot::rawValue(spot));
    state_.setNudge({});
    settleFrom_ = shown - QPointF(pos());
    settle_->jumpTo(1);
    settle_->animateTo(0);
}

// Accepted so presses inside the chrome do not fall through to the container and the video
// beneath.
void WatchToolbar::mousePressEvent(QMouseEvent* event) { event->accept(); }
void WatchToolbar::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void WatchToolbar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace qm
