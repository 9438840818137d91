/*
 * Assembles the viewer screen: a stacked layout that switches between the host list and the
 * watching face, which holds the video view, the floating Leave button and the toolbar. The
 * constructor fills the unset parts of Setup with the application's defaults, wires the session
 * through ViewerWiring, builds both faces and then follows the session's watching and host
 * changes. The watching face is laid out by hand on its Resize, and each new picture is fitted
 * into the video view and handed to the Leave material and the toolbar as their backdrop.
 */
#include "App/Views/WatchView/WatchView.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/VideoReceiver/CursorProbe.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "App/VideoView.h"
#include "App/Views/WatchView/HostList.h"
#include "App/Views/WatchView/WatchTexts.h"
#include "App/Views/WatchView/WatchToolbar.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Video/Fit.h"

#include <QEvent>
#include <QStackedLayout>

namespace qm {

WatchView::WatchView(Session& session, std::function<void()> leave, NameBinding name, QWidget* parent)
    : WatchView(session, std::move(leave), std::move(name), Setup{}, parent)
{
}

// setup.clock is dereferenced here, so a Setup must never carry a null clock.
WatchView::WatchView(Session& session, std::function<void()> leave, NameBinding name, Setup setup, QWidget* parent)
    : QWidget(parent), session_(&session), leave_(std::move(leave)), name_(std::move(name)), clock_(*setup.clock),
      cursorProbeOn_(setup.cursorProbeOn ? std::move(setup.cursorProbeOn) : std::function<bool()>(&CursorProbe::isOn)),
      recordUsage_(std::move(setup.recordUsage)),
      receiver_(setup.receiver ? std::move(setup.receiver) : std::make_unique<VideoReceiver>())
{
    if (!recordUsage_)
        recordUsage_ = [](const QString& event, const QVariantMap& params) {
            reporting::UsageLog::shared().record(event, params);
        };
    recordUsage(QStringLiteral("watching_started"));
    // Made after receiver_ and state_, which it refers to; the destructor drops it before
    // resetting the receiver.
    wiring_ = std::make_unique<ViewerWiring>(session, *receiver_, state_.viewer());

    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);
    buildHostList();
    buildWatching();
    buildToolbar();
    // Raised after the toolbar is built, so Leave stacks above widgets made later in the same
    // parent.
    leaveMaterial_->raise();

    connect(&session, &Session::watchingChanged, this, &WatchView::watchingChanged);
    connect(&session, &Session::hostsChanged, this, &WatchView::hostsChanged);
    // Fills the list and then picks the face, the hint and the auto-close for the session's
    // current state.
    showHosts();
    watchingChanged();
    startReports();
}

WatchView::~WatchView()
{
    // The timer goes first so no new report starts while the screen comes apart.
    reportTimer_.reset();
    hint_.cancel();
    autoClose_.cancel();
    // The report loop's last step, which a cancelled wait still runs.
    reportOnce();
    wiring_.reset();
    receiver_->reset();
    // The views go before the state and the receiver they show.
    delete hostList_;
    delete watching_;
    reports_.reset();  // after the last report's sends
}

void WatchView::buildWatching()
{
    watching_ = new QWidget;
    // The view draws the receiver's layer and overlay; the callback lets it ask the receiver to
    // sync the overlay.
    video_ = new VideoView(&receiver_->layer(), &receiver_->overlay(), [this] { receiver_->syncOverlay(); }, watching_);
    video_->setObjectName(QStringLiteral("videoView"));
    // Everything the user does over the picture goes through the send methods.
    video_->onMark = [this](QPointF point, Packet::Mark kind) { send(point, kind); };
    video_->onInput = [this](QPointF point, std::uint8_t buttons) { sendInput(point, buttons); };
    video_->onScroll = [this](std::int64_t dx, std::int64_t dy) { sendScroll(dx, dy); };
    video_->onGesture = [this](Packet::SystemGesture gesture) { sendGesture(gesture); };
    video_->setTool(state_.tool());
    connect(&state_.viewer(), &ViewerState::toolChanged, this, [this] { video_->setTool(state_.tool()); });

    leaveButton_ = new TextButton(watchTexts::leave, systemFont(12, QFont::Medium), Cockpit::ink, QMargins(15, 6, 15, 6),
                                 [this] { leaveTapped(); });
    leaveButton_->setObjectName(QStringLiteral("leaveButton"));
    // Only a click leaves: Space or Enter typed for the host must not end watching.
    leaveButton_->setFocusPolicy(Qt::NoFocus);
    leaveMaterial_ = new FloatingMaterial(leaveButton_, Radius::medium, watching_);
    connect(&receiver_->layer(), &video::PictureSource::changed, this, &WatchView::pictureChanged);

    watching_->installEventFilter(this);
    faces_->addWidget(watching_);
}

bool WatchView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watching_ && event->type() == QEvent::Resize)
        layoutWatching();
    return false;
}

void WatchView::layoutWatching()
{
    video_->setGeometry(watching_->rect());
    const QSize size = leaveMaterial_->sizeHint();
    // Top right, leaveMargin in from the top and right: a 1000-wide face and an 80-wide Leave put
    // it at (904, 16).
    leaveMaterial_->setGeometry(QRect(QPoint(watching_->width() - leaveMargin - size.width(), leaveMargin), size));
    // The video view's new size changes the picture's fit, so the backdrops are recomputed.
    pictureChanged();
}

void WatchView::pictureChanged()
{
    // Resize and picture signals can arrive before buildToolbar has made the toolbar.
    if (!toolbar_)
        return;
    const QImage picture = receiver_->layer().picture();
    const std::optional<QRectF> where = video::fitRect(QSizeF(picture.size()), QSizeF(video_->size()));
    // With no picture or no fit, both backdrops are cleared rather than left stale.
    if (picture.isNull() || !where) {
        leaveMaterial_->clearBackdrop();
        toolbar_->setBackdrop({}, {});
        return;
    }
    leaveMaterial_->setBackdrop(picture, *where);
    toolbar_->setBackdrop(picture, *where);
}

void WatchView::watchingChanged()
{
    // The cast gives both branches of the conditional one type.
    faces_->setCurrentWidget(isWatching() ? watching_ : static_cast<QWidget*>(hostList_));
    // Whatever the host held for us is the old host's business now.
    hostHoldsButton_ = false;
    // The next input starts fresh, not from a point on the old host.
    lastInput_.reset();
    startOrStopHint();
    restartAutoClose();
}

bool WatchView::showsHostList() const { return faces_->currentWidget() == hostList_; }

// session_ is a QPointer, so a destroyed session reads as not watching.
bool WatchView::isWatching() const { return session_ && session_->watching().has_value(); }

void WatchView::sendToHost(const QByteArray& message, Session::SendMode mode) { wiring_->sendToHost(message, mode); }

void WatchView::recordUsage(const QString& event, const QVariantMap& params) { recordUsage_(event, params); }

void WatchView::leaveTapped()
{
    // Reset before the leave callback runs.
    receiver_->reset();
    if (leave_)
        leave_();
}

bool WatchView::event(QEvent* event)
{
    // Back at the front: the picture may have gone stale meanwhile. Window activation reaches a
    // widget inside the window too, unlike ActivationChange, which only the window itself gets.
    if (event->type() == QEvent::WindowActivate && isWatching())
        receiver_->askForKeyframe();
    return QWidget::event(event);
}

}  // namespace qm
