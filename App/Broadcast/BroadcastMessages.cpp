// Every message a viewer sends: decoded on the caller's thread, handled on the GUI thread in
// arrival order. Marks and reactions, telemetry, acknowledgements, flight and probe records,
// remote input, keyframe and refresh requests, and requests for control.

#include "App/Broadcast/Broadcast.h"
#include "App/FlightRecorder/FlightNumber.h"
#include "App/Packet/Packet.h"
#include "Platform/Async/MainThread.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace qm {

namespace {

// Telemetry whose delivered fraction falls below this makes the display's capture ease off and
// logs the percentage, truncated: a ratio of 0.5 logs "only 50%".
constexpr double kBackOffRatio = 0.67;
// A report of at least this many newly dropped frames also makes the capture ease off, with no log
// line.
constexpr std::int64_t kBackOffDropped = 2;
// Tokens of a display that some but not all of its viewers acknowledged. A viewer can name any
// token, so the oldest are forgotten beyond this many; the capture keeps no more either.
constexpr std::size_t kMaxOpenAcks = 64;
// Minimum seconds between honoured keyframe requests for one display. The timestamp is kept per
// display, so any of its viewers' requests restart the window. Requests inside it are ignored, not
// queued.
constexpr double kKeyframeInterval = 1.0;
// The same for refresh requests: after a refresh at uptime 10.0, the next one is honoured from
// about 10.15 on.
constexpr double kRefreshInterval = 0.15;
// Uptime sums are not exact in binary; an interval within a nanosecond of the minimum has passed.
constexpr double kTimeSlack = 1e-9;

// Used only for the control log line of a system gesture. A value outside the four cases falls
// through the switch and yields an empty name.
QString gestureName(Packet::SystemGesture gesture)
{
    switch (gesture) {
    case Packet::SystemGesture::missionControl: return QStringLiteral("missionControl");
    case Packet::SystemGesture::appWindows: return QStringLiteral("appWindows");
    case Packet::SystemGesture::spaceLeft: return QStringLiteral("spaceLeft");
    case Packet::SystemGesture::spaceRight: return QStringLiteral("spaceRight");
    }
    return {};
}

// The message kinds that drive the host's pointer. Only these are filtered by control before being
// posted to the GUI thread.
bool isRemoteInput(const Packet::Message& message)
{
    using M = Packet::Message;
    return std::holds_alternative<M::Input>(message.value) || std::holds_alternative<M::Scroll>(message.value) ||
           std::holds_alternative<M::SystemGesture>(message.value);
}

}  // namespace

// Runs on the caller's thread: decode, filter, count the message against the viewer's waiting
// limit, then post it to the GUI thread. Data that fails to decode is returned from without
// counting any drop.
void Broadcast::receive(const QByteArray& data, const PeerId& from)
{
    std::optional<Packet::Message> message = Packet::decodeMessage(data);
    if (!message)
        return;
    // Input of a viewer without control goes no further than this thread: the GUI thread would
    // drop it too. A grant is published to the router before the viewer hears of it, and the
    // GUI thread checks again, so reading the router's copy here races nothing.
    const bool withoutControl = isRemoteInput(*message) && !router_->controls(from);
    {
        // The drop counters and the waiting counts share waitingLock_, so each drop is counted
        // under the same lock that sayDrops takes.
        std::lock_guard guard(waitingLock_);
        if (withoutControl) {
            drops_.count(from, MessageDrops::Reason::noControl);
            return;
        }
        // operator[] makes a zero entry for a viewer with nothing waiting. The posted job removes
        // the entry at zero, so the table holds only viewers with messages still queued.
        int& waiting = waiting_[from];
        // Every kind of message counts against the same cap, marks and acks included. A viewer
        // whose earlier messages have not yet been handled loses the newest one, counted as
        // behind.
        if (waiting >= maxWaitingPerViewer) {
            drops_.count(from, MessageDrops::Reason::behind);
            return;
        }
        ++waiting;
    }
    // The posted job holds the Broadcast weakly, so messages still queued when it is destroyed are
    // discarded unhandled.
    std::weak_ptr<Broadcast> weakSelf = weak_from_this();
    postTo(guiContext(), [weakSelf, message = std::move(*message), from] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->waitingLock_);
            // The count is released before the message is handled, and the entry is removed once
            // it reaches zero, so waitingMessages sums only viewers with work outstanding.
            if (--self->waiting_[from] <= 0)
                self->waiting_.remove(from);
        }
        self->handle(message, from);
    });
}

// Messages posted to the GUI thread but not yet handled, over all viewers.
int Broadcast::waitingMessages() const
{
    std::lock_guard guard(waitingLock_);
    int sum = 0;
    for (const int waiting : waiting_)
        sum += waiting;
    return sum;
}

// Takes the accumulated drop lines under the lock and logs them after releasing it, so logging
// never runs with waitingLock_ held.
void Broadcast::sayDrops()
{
    std::vector<MessageDrops::Line> lines;
    {
        std::lock_guard guard(waitingLock_);
        lines = drops_.take();
    }
    for (const MessageDrops::Line& line : lines)
        log(Diagnostics::Category::session, line.peer.displayName(), line.text);
}

// Runs on the GUI thread in posting order. Each alternative is chosen at compile time, and kinds
// with no branch compile to nothing.
void Broadcast::handle(const Packet::Message& message, const PeerId& peer)
{
    using M = Packet::Message;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, M::Mark>)
                handleMark(peer, m.kind, m.x, m.y);
            else if constexpr (std::is_same_v<T, M::Reaction>)
                handleReaction(peer, m.reaction);
            else if constexpr (std::is_same_v<T, M::Telemetry>)
                handleTelemetry(peer, m);
            else if constexpr (std::is_same_v<T, M::AckReference>)
                handleAck(peer, m.token);
            else if constexpr (std::is_same_v<T, M::Flight>)
                handleFlight(peer, m.records);
            else if constexpr (std::is_same_v<T, M::Probe>)
                handleProbe(peer, m.samples);
            else if constexpr (std::is_same_v<T, M::Input>)
                handleInput(peer, m.buttons, m.x, m.y);
            else if constexpr (std::is_same_v<T, M::Scroll>) {
                // A second control check, this one against the GUI thread's own controlled_ set
                // and local mouse use. Scroll and gestures from a viewer without control, or while
                // local input holds, are ignored.
                if (inputDisplay(peer))
                    deps_.input->scroll(m.dx, m.dy);
            } else if constexpr (std::is_same_v<T, M::SystemGesture>) {
                if (inputDisplay(peer)) {
                    deps_.input->systemGesture(m.gesture);
                    log(Diagnostics::Category::control, peer.displayName(),
                        [g = m.gesture] { return QStringLiteral("swiped three fingers: ") + gestureName(g); });
                }
            } else if constexpr (std::is_same_v<T, M::NeedKeyframe>)
                handleThrottled(peer, &DisplayState::lastForced, kKeyframeInterval, true);
            else if constexpr (std::is_same_v<T, M::NeedRefresh>)
                handleThrottled(peer, &DisplayState::lastRefreshed, kRefreshInterval, false);
            else if constexpr (std::is_same_v<T, M::RequestControl>)
                handleRequestControl(peer);
            // video, cursor, cursorHidden, relayedMark, controlGranted, identify: only the host
            // sends those; ignored.
        },
        message.value);
}

// The display a viewer is assigned to, or nothing. Every per-display handler stops on nothing.
std::optional<std::uint32_t> Broadcast::displayOf(const PeerId& peer) const
{
    auto found = assignments_.constFind(peer);
    if (found == assignments_.cend())
        return std::nullopt;
    return found.value();
}

void Broadcast::handleMark(const PeerId& peer, Packet::Mark kind, double x, double y)
{
    const std::optional<std::uint32_t> display = displayOf(peer);
    if (!display)
        return;
    const std::uint8_t s = slot(peer);
    // applyMark is optional; the relay below goes out with or without it.
    if (deps_.applyMark)
        deps_.applyMark(*display, s, kind, x, y);
    // Point and draw record an ongoing activity stamped with the current uptime; lift and clear
    // end the viewer's activity.
    switch (kind) {
    case Packet::Mark::point:
    case Packet::Mark::draw:
        setActivity(peer, BroadcastActivity{kind == Packet::Mark::point ? BroadcastActivity::Kind::pointing
                                                                        : BroadcastActivity::Kind::drawing,
                                            Packet::Reaction::hand, *display, s, clock_.uptime()});
        break;
    case Packet::Mark::lift:
    case Packet::Mark::clear:
        removeActivity(peer);
        break;
    }
    if (kind == Packet::Mark::clear)
        diagnostics_.logAbout(Diagnostics::Category::mark, *display, peer.displayName(),
                              [d = *display] { return QStringLiteral("clear on ") + diagnostics::screenSubject(d); });
    // Every viewer of the display, the sender included: a viewer sees its own marks only so.
    deps_.send(Packet::encodeRelayedMark(s, kind, x, y), viewers(*display),
               kind == Packet::Mark::point ? net::SendMode::unreliable : net::SendMode::reliable, {});
}

void Broadcast::handleReaction(const PeerId& peer, Packet::Reaction reaction)
{
    // A reaction is recorded even for a viewer with no display, under display 0.
    const std::uint32_t display = displayOf(peer).value_or(0);
    const std::uint8_t s = slot(peer);
    setActivity(peer, BroadcastActivity::reacted(reaction, display, s, clock_.uptime()));
    log(Diagnostics::Category::mark, peer.displayName(), [reaction] {
        return QStringLiteral("reacted ") + reactionEmoji(reaction) + QLatin1Char(' ') + reactionLabel(reaction);
    });
}

void Broadcast::handleTelemetry(const PeerId& peer, const Telemetry& report)
{
    // Diagnostics sees every report, including those from a viewer with no display, before the
    // display check.
    const Diagnostics::Verdict verdict = diagnostics_.reported(peer.displayName(), report);
    const std::optional<std::uint32_t> display = displayOf(peer);
    if (!display)
        return;
    BroadcastCapture* capture = captureOf(*display);
    // The ratio check and the dropped-frame check below are independent, so one report can call
    // pipeBackedUp twice.
    if (verdict.ratio && *verdict.ratio < kBackOffRatio) {
        if (capture)
            capture->pipeBackedUp();
        log(Diagnostics::Category::video, peer.displayName(), [ratio = *verdict.ratio] {
            return QStringLiteral("only %1% of what was sent arrived; easing off").arg(std::int64_t(ratio * 100));
        });
    }
    if (verdict.newlyDropped >= kBackOffDropped && capture)
        capture->pipeBackedUp();
}

void Broadcast::handleAck(const PeerId& peer, std::uint64_t token)
{
    const std::optional<std::uint32_t> display = displayOf(peer);
    if (!display)
        return;
    // Oldest first, so that the cap forgets the tokens that waited longest, whatever their values.
    auto& tokens = displays_[*display].ltrAcks;
    // A linear search, over a list that the trim below keeps to at most kMaxOpenAcks entries after
    // any ack that leaves its token open.
    auto open = std::find_if(tokens.begin(), tokens.end(), [token](const auto& t) { return t.first == token; });
    if (open == tokens.end())
        open = tokens.insert(tokens.end(), {token, {}});
    open->second.insert(peer);
    // The token is released only once every current viewer of the display has named it. For
    // viewers A and B, A's ack leaves it open and B's releases it. viewers() is read afresh each
    // time, so a viewer that left no longer counts.
    bool everyone = true;
    for (const PeerId& viewer : viewers(*display))
        everyone = everyone && open->second.contains(viewer);
    if (!everyone) {
        // Trimmed only on this path: when a token completes it is erased instead, and nothing is
        // trimmed.
        while (tokens.size() > kMaxOpenAcks)
            tokens.pop_front();
        return;
    }
    // A completed token leaves the list; the capture is told only if one exists for the display.
    tokens.erase(open);
    if (BroadcastCapture* capture = captureOf(*display))
        capture->acknowledge(token);
}

void Broadcast::handleFlight(const PeerId& peer, const std::vector<Packet::FlightRecord>& records)
{
    // flightRows is optional; without it the records are discarded.
    if (!deps_.flightRows)
        return;
    // One "frame" row per record. The two columns after the flags stay empty.
    for (const Packet::FlightRecord& r : records)
        deps_.flightRows(QStringLiteral("frame"),
                         FlightColumns{peer.displayName(), QString::number(r.sequence), QString::number(r.latenessMs),
                                       QString::number(r.flags), QString(), QString()});
}

void Broadcast::handleProbe(const PeerId& peer, const std::vector<Packet::ProbeSample>& samples)
{
    if (!deps_.flightRows)
        return;
    // Each probe row says whether the sample was taken on draw or on arrival, with its coordinates
    // in shortest decimal form.
    for (const Packet::ProbeSample& s : samples)
        deps_.flightRows(QStringLiteral("probe"),
                         FlightColumns{peer.displayName(), s.drawn ? QStringLiteral("draw") : QStringLiteral("arrive"),
                                       QString::number(s.ms), shortestDecimal(s.x), shortestDecimal(s.y),
                                       QString::number(s.seq)});
}

// Host mouse use within its window overrides every controller, and control is read from
// controlled_ on this thread, not from the router's copy.
std::optional<std::uint32_t> Broadcast::inputDisplay(const PeerId& peer) const
{
    if (!controlled_.contains(peer) || localInputHolds())
        return std::nullopt;
    return displayOf(peer);
}

void Broadcast::handleInput(const PeerId& peer, std::uint8_t buttons, double x, double y)
{
    const std::optional<std::uint32_t> display = inputDisplay(peer);
    if (!display)
        return;
    // A display whose bounds are not known (gone, or not yet listed) takes no input: the point
    // cannot be placed, and posting it elsewhere would be wrong.
    const std::optional<QRect> bounds = deps_.input->displayBounds(*display);
    if (!bounds)
        return;
    // x and y are fractions of the display: bounds at (100, 0) sized 1920x1080 with x=0.5, y=0.25
    // give (1060, 270).
    const QPointF at(bounds->x() + bounds->width() * x, bounds->y() + bounds->height() * y);
    deps_.input->pointerInput(peer, buttons, at, *bounds);
}

// last picks which per-display timestamp throttles the request, so keyframe and refresh requests
// are limited separately.
void Broadcast::handleThrottled(const PeerId& peer, std::optional<double> DisplayState::*last, double interval,
                                bool keyframe)
{
    const std::optional<std::uint32_t> display = displayOf(peer);
    if (!display)
        return;
    const double now = clock_.uptime();
    std::optional<double>& previous = displays_[*display].*last;
    // A first request, with no timestamp yet, always passes. kTimeSlack lets a request exactly one
    // interval later pass despite rounding in the uptime sums.
    if (previous && now - *previous < interval - kTimeSlack)
        return;
    // The time is stamped even when the display has no capture, so the window still starts.
    previous = now;
    if (BroadcastCapture* capture = captureOf(*display))
        keyframe ? capture->requestKeyframe() : capture->requestRefresh();
    log(Diagnostics::Category::video, peer.displayName(),
        keyframe ? QStringLiteral("asked for a keyframe") : QStringLiteral("asked for a refresh"));
}

void Broadcast::handleRequestControl(const PeerId& peer)
{
    // Repeated requests, and requests from a viewer that already has control, are ignored without
    // a log line.
    if (controlled_.contains(peer) || controlRequests_.contains(peer))
        return;
    addControlRequest(peer);
    log(Diagnostics::Category::control, peer.displayName(), QStringLiteral("asked for control"));
}

}  // namespace qm
