// The coordinator's lifecycle: the operation chain, reconciling captures with assignments, the
// recovery from a lost display, and the cursor pump's switch.

#include "App/Broadcast/Broadcast.h"

#include "App/Packet/Packet.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace qm {

std::shared_ptr<Broadcast> Broadcast::create(Dependencies dependencies)
{
    return std::shared_ptr<Broadcast>(new Broadcast(std::move(dependencies)));
}

Broadcast::Broadcast(Dependencies dependencies)
    : deps_(std::move(dependencies)), clock_(*deps_.clock),
      diagnostics_(deps_.diagnostics ? *deps_.diagnostics : Diagnostics::shared()),
      cursorQueue_(QStringLiteral("broadcast.cursor"), clock_)
{
    if (!deps_.input)
        deps_.input = std::make_shared<HostInputSeam>();
    router_ = std::make_shared<BroadcastRouter>(deps_.send, diagnostics_, clock_);
    cursor_ = deps_.makeCursorPump ? deps_.makeCursorPump(router_, deps_.send, clock_)
                                   : std::make_shared<CursorPump>(router_, deps_.send, clock_);
    // What `receive` dropped is said with the hub's tick: once a second, each viewer in a line.
    connect(&diagnostics_, &Diagnostics::ticked, this, &Broadcast::sayDrops);
}

Broadcast::~Broadcast()
{
    // The pump's ticks hold the coordinator weakly; stopping it here ends them. Captures are
    // stopped by `stop()`, not here.
    cursorPump_.reset();
}

QCoro::Task<> Broadcast::chained(std::function<QCoro::Task<>()> perform)
{
    // A named body, not a temporary: GCC 12 destroys a temporary in a co_await expression twice.
    std::function<QCoro::Task<int>()> body = [perform = std::move(perform)]() -> QCoro::Task<int> {
        auto work = perform();
        co_await std::move(work);
        co_return 0;
    };
    auto link = chain_.enqueue<int>(std::move(body));
    co_await std::move(link);
}

QCoro::Task<> Broadcast::sync(QList<PeerId> peers, std::optional<std::uint32_t> fallback,
                              std::vector<CaptureDisplay> displays)
{
    auto self = shared_from_this();  // each link holds the coordinator
    return chained([self, peers = std::move(peers), fallback, displays = std::move(displays)] {
        return self->performSync(peers, fallback, displays);
    });
}

QCoro::Task<> Broadcast::assign(PeerId peer, std::uint32_t display, std::vector<CaptureDisplay> displays)
{
    auto self = shared_from_this();
    return chained([self, peer, display, displays = std::move(displays)] {
        return self->performAssign(peer, display, displays);
    });
}

QCoro::Task<> Broadcast::stop()
{
    auto self = shared_from_this();
    return chained([self] { return self->performStop(); });
}

QCoro::Task<> Broadcast::performSync(QList<PeerId> peers, std::optional<std::uint32_t> fallback,
                                     std::vector<CaptureDisplay> displays)
{
    QList<PeerId> moved;
    QHash<PeerId, std::uint32_t> assignments = assignments_;
    if (fallback)
        for (const PeerId& peer : peers)
            if (!assignments.contains(peer)) {
                assignments.insert(peer, *fallback);
                moved << peer;
            }

    const QSet<PeerId> live(peers.cbegin(), peers.cend());
    for (auto it = assignments.begin(); it != assignments.end();)
        it = live.contains(it.key()) ? std::next(it) : assignments.erase(it);
    setAssignments(assignments);

    for (auto it = slots_.begin(); it != slots_.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        if (deps_.forgetSlot)
            deps_.forgetSlot(it.value());
        it = slots_.erase(it);
    }

    QHash<PeerId, BroadcastActivity> activity = activity_;
    bool activityChanged = false;
    for (auto it = activity.begin(); it != activity.end();) {
        if (live.contains(it.key())) {
            ++it;
        } else {
            it = activity.erase(it);
            activityChanged = true;
        }
    }
    if (activityChanged)
        writeActivity(activity);

    for (const PeerId& peer : QList<PeerId>(controlled_.cbegin(), controlled_.cend()))
        if (!live.contains(peer))
            setControl(peer, false);

    QList<PeerId> requests;
    for (const PeerId& peer : controlRequests_)
        if (live.contains(peer))
            requests << peer;
    setControlRequests(requests);

    if (fallback) {
        QSet<std::uint32_t> present;
        for (const CaptureDisplay& d : displays)
            present.insert(d.id);
        QHash<PeerId, std::uint32_t> next = assignments_;
        for (auto it = next.begin(); it != next.end(); ++it)
            if (!present.contains(it.value())) {
                it.value() = *fallback;
                if (!moved.contains(it.key()))
                    moved << it.key();
            }
        setAssignments(next);
    }

    auto reconciling = reconcile(displays);
    co_await std::move(reconciling);
    for (const PeerId& peer : moved)
        requestKeyframe(peer);
}

QCoro::Task<> Broadcast::performAssign(PeerId peer, std::uint32_t display, std::vector<CaptureDisplay> displays)
{
    auto current = assignments_.constFind(peer);
    if (current != assignments_.cend() && current.value() == display)
        co_return;
    setControl(peer, false);
    QHash<PeerId, std::uint32_t> next = assignments_;
    next.insert(peer, display);
    setAssignments(next);
    auto reconciling = reconcile(displays);
    co_await std::move(reconciling);
    requestKeyframe(peer);
}

QCoro::Task<> Broadcast::performStop()
{
    if (deps_.flushUpload)
        deps_.flushUpload();
    revokeAllControl();
    cursorPump_.reset();
    const auto running = captures();
    for (const auto& [display, capture] : running) {
        auto stopping = capture->stop();
        co_await std::move(stopping);
        diagnostics_.forgetDisplay(display);  // the monitor shows captured displays only
    }
    for (auto& [display, state] : displays_)
        state.capture.reset();
    setAssignments({});
    rebuildRouting();
    router_->clearSendState();
    slots_.clear();
    writeActivity({});
    for (auto& [display, state] : displays_) {
        state.lastForced.reset();
        state.ltrAcks.clear();
    }
    forgetEmptyDisplays();  // a display's refresh time stays
    if (deps_.clearMarks)
        deps_.clearMarks();
    // A grant or request that arrived while the captures were stopping must not outlive the stop.
    revokeAllControl();
    publishCaptures();
    sayDrops();
}

QCoro::Task<> Broadcast::reconcile(std::vector<CaptureDisplay> displays)
{
    rebuildRouting();
    for (auto& [display, state] : displays_)
        state.ltrAcks.clear();

    std::vector<std::uint32_t> watched;
    for (auto it = assignments_.cbegin(); it != assignments_.cend(); ++it)
        if (std::find(watched.begin(), watched.end(), it.value()) == watched.end())
            watched.push_back(it.value());
    std::sort(watched.begin(), watched.end());

    std::weak_ptr<Broadcast> weakSelf = weak_from_this();
    for (std::uint32_t display : watched) {
        if (captureOf(display))
            continue;
        const bool listed = std::any_of(displays.begin(), displays.end(),
                                        [display](const CaptureDisplay& d) { return d.id == display; });
        if (!listed)
            continue;  // stays assigned, without a capture
        std::shared_ptr<BroadcastCapture> capture = deps_.makeCapture();
        std::weak_ptr<BroadcastCapture> weakCapture = capture;
        std::weak_ptr<BroadcastRouter> weakRouter = router_;
        capture->setOnPacket([weakRouter, weakCapture, display](const QByteArray& message) {
            if (auto router = weakRouter.lock())
                router->route(message, display, weakCapture);
        });
        capture->setOnDisplayGone([weakSelf, display] {
            if (auto self = weakSelf.lock())
                self->displayGone(display);
        });
        auto starting = capture->start(display, maxWidth, startBitrate);
        Result<void> started = co_await std::move(starting);
        if (started.ok())
            displays_[display].capture = capture;
        else
            setProblem(started.error().text);
    }

    std::vector<std::uint32_t> unwatched;
    for (const auto& [display, state] : displays_)
        if (state.capture && std::find(watched.begin(), watched.end(), display) == watched.end())
            unwatched.push_back(display);
    for (std::uint32_t display : unwatched) {
        auto found = displays_.find(display);
        if (found == displays_.end() || !found->second.capture)
            continue;
        auto capture = found->second.capture;
        auto stopping = capture->stop();
        co_await std::move(stopping);
        diagnostics_.forgetDisplay(display);
        // The throttle times stay with the display: a viewer coming back is still throttled.
        if (auto state = displays_.find(display); state != displays_.end())
            state->second.capture.reset();
    }
    forgetEmptyDisplays();
    syncCursorPump();
    publishCaptures();
}

void Broadcast::displayGone(std::uint32_t display)
{
    diagnostics_.logScreen(Diagnostics::Category::screen, display, QStringLiteral("gone; moving its viewers to another screen"));
    dropCapture(shared_from_this(), display);
}

QCoro::Task<> Broadcast::dropCapture(std::shared_ptr<Broadcast> self, std::uint32_t display)
{
    std::function<QCoro::Task<std::shared_ptr<BroadcastCapture>>()> body = [self, display] {
        return self->performDropCapture(display);
    };
    auto link = self->chain_.enqueue<std::shared_ptr<BroadcastCapture>>(std::move(body));
    std::shared_ptr<BroadcastCapture> removed = co_await std::move(link);
    // The removed capture stops outside the chain; later links may already run.
    if (removed) {
        auto stopping = removed->stop();
        co_await std::move(stopping);
        self->diagnostics_.forgetDisplay(display);
    }
}

QCoro::Task<std::shared_ptr<BroadcastCapture>> Broadcast::performDropCapture(std::uint32_t display)
{
    auto found = displays_.find(display);
    if (found == displays_.end() || !found->second.capture)
        co_return std::shared_ptr<BroadcastCapture>{};
    // The display's capture and acknowledgements go; its throttle times stay.
    std::shared_ptr<BroadcastCapture> removed = std::exchange(found->second.capture, nullptr);
    found->second.ltrAcks.clear();
    forgetEmptyDisplays();
    router_->removeDisplay(display);

    const QList<PeerId> moved = viewers(display);
    for (const PeerId& peer : moved)
        setControl(peer, false);

    std::vector<CaptureDisplay> fresh;
    if (deps_.listDisplays) {
        auto listed = deps_.listDisplays();
        if (listed.ok())
            fresh = std::move(listed).value();
    }
    std::optional<std::uint32_t> target;
    for (const auto& [id, state] : displays_)
        if (state.capture && std::any_of(fresh.begin(), fresh.end(), [id = id](const CaptureDisplay& d) { return d.id == id; })) {
            target = id;
            break;
        }
    if (!target && !fresh.empty())
        target = fresh.front().id;

    QHash<PeerId, std::uint32_t> next = assignments_;
    if (target) {
        for (const PeerId& peer : moved)
            next.insert(peer, *target);
        setAssignments(next);
        auto reconciling = reconcile(fresh);
        co_await std::move(reconciling);
        for (const PeerId& peer : moved)
            requestKeyframe(peer);
        syncCursorPump();
    } else {
        for (const PeerId& peer : moved)
            next.remove(peer);
        setAssignments(next);
        rebuildRouting();
        syncCursorPump();
        publishCaptures();
    }
    co_return removed;
}

void Broadcast::rebuildRouting()
{
    RoutingTable routing;
    for (auto it = assignments_.cbegin(); it != assignments_.cend(); ++it)
        routing[it.value()].append(it.key());
    router_->setRouting(std::move(routing));
}

void Broadcast::requestKeyframe(const PeerId& peer)
{
    auto assigned = assignments_.constFind(peer);
    if (assigned == assignments_.cend())
        return;
    if (BroadcastCapture* capture = captureOf(assigned.value()))
        capture->requestKeyframe();
}

std::map<std::uint32_t, std::shared_ptr<BroadcastCapture>> Broadcast::captures() const
{
    std::map<std::uint32_t, std::shared_ptr<BroadcastCapture>> running;
    for (const auto& [display, state] : displays_)
        if (state.capture)
            running.emplace(display, state.capture);
    return running;
}

BroadcastCapture* Broadcast::captureOf(std::uint32_t display) const
{
    auto found = displays_.find(display);
    return found == displays_.end() ? nullptr : found->second.capture.get();
}

void Broadcast::forgetEmptyDisplays()
{
    std::erase_if(displays_, [](const auto& entry) { return entry.second.empty(); });
}

void Broadcast::syncCursorPump()
{
    if (!assignments_.isEmpty())
        startCursorPumpIfNeeded();
    else
        cursorPump_.reset();
}

void Broadcast::startCursorPumpIfNeeded()
{
    if (cursorPump_)
        return;
    std::weak_ptr<CursorPump> weakPump = cursor_;
    auto tick = [weakPump] {
        if (auto pump = weakPump.lock())
            pump->tick();
    };
    cursorQueue_.async(tick);  // the first tick at once, then every 16 ms
    cursorPump_ = std::make_unique<RepeatingTimer>(clock_, cursorQueue_.context(), cursorInterval, tick);
}

void Broadcast::setAssignments(QHash<PeerId, std::uint32_t> value)
{
    if (value == assignments_)
        return;
    QList<PeerId> moved;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        const auto before = assignments_.constFind(it.key());
        if (before != assignments_.cend() && before.value() != it.value())
            moved << it.key();
    }
    assignments_ = std::move(value);
    clearMarksOf(moved);
    emit assignmentsChanged();
}

void Broadcast::clearMarksOf(const QList<PeerId>& viewers)
{
    if (viewers.isEmpty())
        return;
    // Only viewers with a slot can have marked; the clears go out before any mark of the new display.
    QSet<std::uint8_t> marking;
    for (std::uint8_t s : std::as_const(slots_))
        marking.insert(s);
    QList<std::uint8_t> ordered(marking.cbegin(), marking.cend());
    std::sort(ordered.begin(), ordered.end());
    for (std::uint8_t s : ordered)
        deps_.send(Packet::encodeRelayedMark(s, Packet::Mark::clear, 0, 0), viewers, net::SendMode::reliable, {});
}

void Broadcast::setProblem(std::optional<QString> value)
{
    if (value == problem_)
        return;
    problem_ = std::move(value);
    emit problemChanged();
}

}  // namespace qm
