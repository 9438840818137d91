// The host screen's sharing run: construction, start, display loading, peer synchronisation,
// the once-a-second tick, reactions to the session, the selection and the system's display
// list, and the end of the run.

#include "App/Diagnostics/Diagnostics.h"
#include "App/DiagnosticsPanel/DiagnosticsPanel.h"
#include "App/Session/Session.h"
#include "App/Trust.h"
#include "App/Views/ShareView/ShareView.h"
#include "App/Views/ShareView/ShareViewPrompts.h"
#include "Platform/Async/SerialQueue.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

const QString kPermissionProblem =
    QStringLiteral("Screen Recording is not available here: see Open Privacy Settings, then press Try Again.");
const QString kRelaunchProblem =
    QStringLiteral("Screen Recording is allowed, but no screen is listed. Reopening Quillimarch lists them afresh.");

QStringList trustedNames()
{
    const QMap<QString, QString> approved = Trust::approved();
    return QStringList(approved.begin(), approved.end());
}

// Stops the coordinator after the screen has gone, keeping what the stop needs alive.
QCoro::Task<> stopAfterwards(std::function<QCoro::Task<>()> stop, std::shared_ptr<Broadcast> broadcast,
                             std::shared_ptr<void> keepAlive)
{
    auto stopping = stop();
    co_await std::move(stopping);
    Q_UNUSED(broadcast);
    Q_UNUSED(keepAlive);
}

}  // namespace

ShareView::ShareView(Session& session, std::function<void()> leave, QWidget* parent)
    : ShareView(session, std::move(leave), makeShareHost(session), parent)
{
}

ShareView::ShareView(Session& session, std::function<void()> leave, ShareHost host, QWidget* parent)
    : QWidget(parent), session_(session), leave_(std::move(leave)), host_(std::move(host)), state_(new ShareState(this))
{
    setObjectName(QStringLiteral("shareView"));
    if (!host_.diagnostics)
        host_.diagnostics = &Diagnostics::shared();
    state_->setTrusted(trustedNames());
    state_->setPresets(Preset::all());
    state_->setBegan(host_.clock->uptime());
    desktops_ = new ExtendedDesktops(*this, host_.virtualDisplays, host_.displays, host_.mover.data(),
                                     *host_.diagnostics, *host_.clock, this);
    buildColumn();
    buildPrompts();
}

ShareView::~ShareView()
{
    // What the teardown changes in the coordinator no longer reaches this half-gone screen.
    disconnect(host_.broadcast.get(), nullptr, this, nullptr);
    disconnect(&session_, nullptr, this, nullptr);
    // The monitor stops following the hub before the last tick: refreshed now it would build rows
    // inside a window that may itself be half destroyed.
    if (monitorPanel_)
        QObject::disconnect(host_.diagnostics, static_cast<const char*>(nullptr), monitorPanel_,
                            static_cast<const char*>(nullptr));
    disappear();
    // The prompts and their boxes go with the screen; their actions never run afterwards.
    for (FollowingPrompt* prompt : prompts_)
        delete prompt;
    prompts_.clear();
}

void ShareView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!appeared_)
        appear();
}

void ShareView::appear()
{
    appeared_ = true;
    connect(&session_, &Session::connectedChanged, this, &ShareView::connectedChanged);
    connect(state_, &ShareState::selectionChanged, this, &ShareView::selectionChanged);
    // Displays plugged in, turned off or moved by anyone: the same reload a drop on the map does.
    if (host_.mover)
        connect(host_.mover, &DisplayMover::displaysChanged, this, &ShareView::displayListChanged);
    auto starting = start();
    Q_UNUSED(starting);
    ticker_ = std::make_unique<RepeatingTimer>(*host_.clock, this, 1.0, [this] { tick(); });
}

QCoro::Task<> ShareView::start()
{
    host_.routePackets();
    state_->setBegan(host_.clock->uptime());
    recordUsage(QStringLiteral("sharing_started"));
    loadDisplays();
    auto syncing = syncPeers();
    co_await std::move(syncing);
    // Nothing follows: the screen may be gone by now.
}

void ShareView::loadDisplays()
{
    const auto permission = [this](int granted) {
        recordUsage(QStringLiteral("permission_answered"),
                    {{QStringLiteral("permission"), QStringLiteral("screen_recording")},
                     {QStringLiteral("granted"), granted}});
    };
    if (!host_.mayCapture()) {
        host_.askToCapture();
        state_->setNeedsRelaunch(false);
        state_->setProblem(kPermissionProblem);
        permission(0);
        return;
    }
    permission(1);
    showListedDisplays(/*settleAnyProblem*/ true);
}

void ShareView::showListedDisplays(bool settleAnyProblem)
{
    // A list that cannot be read counts as an empty one.
    const std::vector<CaptureDisplay> listed = host_.displays().valueOr({});
    if (listed.empty()) {
        state_->setNeedsRelaunch(true);
        state_->setProblem(kRelaunchProblem);
        return;
    }
    std::vector<CaptureDisplay> displays;
    for (const CaptureDisplay& display : listed)
        if (!state_->removing().count(display.id))
            displays.push_back(display);
    // The fallback is matched by identifier: every list brings new values.
    const std::optional<std::uint32_t> previous = state_->fallbackId();
    std::optional<CaptureDisplay> fallback;
    for (const CaptureDisplay& display : displays)
        if (previous && display.id == *previous)
            fallback = display;
    if (!fallback && !displays.empty())
        fallback = displays.front();
    state_->setDisplays(std::move(displays));
    state_->setFallback(fallback);
    if (settleAnyProblem || state_->problem() == kRelaunchProblem)
        state_->setProblem(std::nullopt);
    state_->setNeedsRelaunch(false);
}

QCoro::Task<> ShareView::syncPeers()
{
    std::shared_ptr<Broadcast> broadcast = host_.broadcast;
    auto syncing = broadcast->sync(session_.connected(), state_->fallbackId(), state_->displays());
    co_await std::move(syncing);
}

void ShareView::tick()
{
    host_.tickDiagnostics();
    host_.broadcast->pruneActivity();
}

void ShareView::connectedChanged()
{
    state_->setTrusted(trustedNames());
    state_->setPeakViewers(std::max(state_->peakViewers(), int(session_.connected().size())));
    auto syncing = syncPeers();
    Q_UNUSED(syncing);
}

void ShareView::displayListChanged()
{
    if (!host_.mayCapture())
        return;  // the capture check's problem stands; nothing to list
    showListedDisplays(/*settleAnyProblem*/ false);
    // Viewers of a display that went away move to the fallback, as with any lost display.
    auto syncing = syncPeers();
    Q_UNUSED(syncing);
}

void ShareView::selectionChanged()
{
    if (const std::optional<std::uint32_t> selected = state_->selection())
        host_.broadcast->identify(*selected);
}

void ShareView::finish()
{
    auto finishing = finishRun();
    Q_UNUSED(finishing);
}

QCoro::Task<> ShareView::finishRun()
{
    QPointer<ShareView> self(this);
    auto stopping = host_.stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    leave_();
}

void ShareView::disappear()
{
    if (!appeared_)
        return;
    appeared_ = false;
    // The tick's last round, which a cancelled sleep would still have run.
    ticker_.reset();
    tick();
    const double seconds = host_.clock->uptime() - state_->began();
    recordUsage(QStringLiteral("sharing_stopped"),
                {{QStringLiteral("minutes"), int(std::floor(std::max(0.0, seconds) / 60))},
                 {QStringLiteral("peak_viewers"), state_->peakViewers()},
                 {QStringLiteral("desktops"), int(state_->extended().size())}});
    auto stopping = stopAfterwards(host_.stop, host_.broadcast, host_.keepAlive);
    Q_UNUSED(stopping);
}

void ShareView::recordUsage(const QString& name, const QVariantMap& parameters)
{
    host_.recordUsage(name, parameters);
}

}  // namespace qm
