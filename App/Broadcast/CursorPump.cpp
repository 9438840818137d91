// One tick of the host's pointer pump.

#include "App/Broadcast/CursorPump.h"

#include "App/VideoReceiver/CursorProbe.h"
#include "App/FlightRecorder/FlightNumber.h"
#include "App/FlightRecorder/FlightRecorder.h"
#include "App/Packet/Packet.h"
#include "Platform/Input/X11PointerQuery.h"
#include "Platform/Screen/X11FrameSource.h"

#include <QSet>

#include <cmath>
#include <mutex>
#include <numbers>

namespace qm {

CursorPump::CursorPump(std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock)
    : CursorPump(std::move(router), std::move(send), clock, Sources{})
{
}

CursorPump::CursorPump(std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock, Sources sources)
    : router_(std::move(router)), send_(std::move(send)), clock_(clock), sources_(std::move(sources))
{
}

void CursorPump::tick()
{
    // The router is locked only for this tick. Once it is gone the tick sends nothing at all, not
    // even `cursorHidden`.
    const std::shared_ptr<BroadcastRouter> router = router_.lock();
    if (!router)
        return;
    const double now = clock_.uptime();

    // Targets: the routing without the controllers, unless the presenter moved lately.
    BroadcastRouter::Snapshot snapshot = router->snapshot();
    const bool localRecently = BroadcastRouter::localInputHolds(snapshot.localInputAt, now);
    RoutingTable targetsByDisplay = std::move(snapshot.routing);
    RoutingTable excludedByDisplay;
    // While the presenter has used the mouse lately, controllers stay targets. Otherwise each is
    // moved out of its display's targets into `excludedByDisplay`.
    if (!localRecently)
        for (auto& [display, peers] : targetsByDisplay)
            peers.removeIf([&](const PeerId& peer) {
                const bool controls = snapshot.controlling.contains(peer);
                if (controls)
                    excludedByDisplay[display] << peer;
                return controls;
            });

    std::optional<QPointF> point;
    QList<PeerId> targets;
    QList<PeerId> echoing;  // excluded controllers whose display the pointer is on
    if (sources_.probe) {
        for (const auto& [display, peers] : targetsByDisplay)
            if (!peers.isEmpty()) {
                // The angle makes one turn per `probePeriod`. At now = 0.75 s and a 3 s period the
                // angle is pi/2, giving the point (0.5, 0.85) for the first display in map order
                // that has targets.
                const double angle = 2 * std::numbers::pi * now / probePeriod;
                point = QPointF(0.5 + probeRadius * std::cos(angle), 0.5 + probeRadius * std::sin(angle));
                targets = peers;
                break;
            }
    } else if (sources_.geometry && sources_.pointer) {
        const GeometrySnapshot geometry = sources_.geometry();
        // Without a geometry snapshot the pointer is not asked for, and `on` reports no display.
        const std::optional<QPointF> location = geometry ? sources_.pointer(*geometry) : std::nullopt;
        // The location as a normalized point of `display`, when it lies on it.
        const auto on = [&](std::uint32_t display) -> std::optional<QPointF> {
            if (!location)
                return std::nullopt;  // also when no geometry could be read
            const std::optional<QRect> bounds = geometry->bounds(display);
            if (!bounds || bounds->isEmpty())
                return std::nullopt;
            const double minX = bounds->x(), minY = bounds->y();
            const double maxX = minX + bounds->width(), maxY = minY + bounds->height();
            // Bounds are half-open, so a pointer on a shared edge lies on only one display. With
            // bounds x 0..1920, x = 1920 is outside and x = 960 normalizes to 0.5.
            if (location->x() < minX || location->x() >= maxX || location->y() < minY || location->y() >= maxY)
                return std::nullopt;
            return QPointF((location->x() - minX) / bounds->width(), (location->y() - minY) / bounds->height());
        };
        // The first display in map order that has targets and holds the pointer gives both the
        // point and the targets.
        for (const auto& [display, peers] : targetsByDisplay) {
            if (peers.isEmpty())
                continue;
            if (const std::optional<QPointF> norm = on(display)) {
                point = norm;
                targets = peers;
                break;
            }
        }
        // `excludedByDisplay` is empty while the presenter's hold is on, so `echoing` is filled
        // only while controllers are excluded.
        for (const auto& [display, peers] : excludedByDisplay)
            if (on(display))
                echoing << peers;
    }

    // Leavers: past targets, and controllers whose own echo of their input was on the display
    // the pointer was on (the presenter took the pointer elsewhere, or control ended there).
    // When the presenter's hold ends, a controller whose input was dropped meanwhile may still
    // show it: every controller away from the pointer is told as well.
    QList<PeerId> leavers;
    // Every peer sent to on the last point-bearing tick that is not a target now must hide the
    // pointer.
    if (last_)
        for (const PeerId& peer : last_->peers)
            if (!targets.contains(peer))
                leavers << peer;
    // Controllers echoing at the last tick may still show their echo. When the hold has just ended
    // (on at the last tick, off now), all excluded controllers are added too.
    QList<PeerId> mayShow = echoing_;
    if (localBefore_ && !localRecently)
        for (const auto& [display, peers] : excludedByDisplay)
            mayShow << peers;
    // A peer is told to hide only if it is not a target now, is not echoing now, and is not
    // already listed, so it gets at most one `cursorHidden` per tick.
    for (const PeerId& peer : mayShow)
        if (!targets.contains(peer) && !echoing.contains(peer) && !leavers.contains(peer))
            leavers << peer;
    // The state for the next tick is stored before anything is sent, including on ticks that find
    // no pointer.
    echoing_ = std::move(echoing);
    localBefore_ = localRecently;
    if (!leavers.isEmpty())
        send_(Packet::encodeCursorHidden(++seq_), leavers, net::SendMode::reliable, {});

    // With no point the last sample is forgotten and `settled_` is set, so nothing more goes out
    // until a point appears again.
    if (!point) {
        last_.reset();
        settled_ = true;
        return;
    }

    const std::uint32_t sentMs = hostTimeMs(now);
    // Coordinates are compared exactly, and the targets are compared as sets, so a different order
    // of the same peers still counts as unchanged.
    const bool unchanged = last_ && last_->norm.x() == point->x() && last_->norm.y() == point->y() &&
                           QSet<PeerId>(last_->peers.cbegin(), last_->peers.cend()) ==
                               QSet<PeerId>(targets.cbegin(), targets.cend());
    // The first still tick resends the point reliably and settles. Later still ticks send nothing.
    if (unchanged) {
        if (settled_)
            return;
        send_(Packet::encodeCursor(++seq_, sentMs, point->x(), point->y()), targets, net::SendMode::reliable, {});
        settled_ = true;
        return;
    }
    // A changed point goes out unreliably. Clearing `settled_` makes the next still tick repeat it
    // reliably.
    send_(Packet::encodeCursor(++seq_, sentMs, point->x(), point->y()), targets, net::SendMode::unreliable, {});
    // The probe's row records the sequence number and point it sent, with its remaining columns
    // left empty.
    if (sources_.probe && sources_.rows)
        sources_.rows(QStringLiteral("probesent"), FlightColumns{QString::number(seq_), shortestDecimal(point->x()),
                                                                  shortestDecimal(point->y()), QString(), QString(),
                                                                  QString()});
    last_ = Last{*point, targets};
    settled_ = false;
}

// The state lives in a shared_ptr, so every copy of the returned locator shares one opened locator
// and one retry time. `clock` is captured by reference and must outlive the locator.
CursorPump::PointerLocator CursorPump::reopening(std::function<PointerLocator()> open, Clock& clock)
{
    struct State {
        PointerLocator locator;
        std::optional<double> lastTry;
    };
    auto state = std::make_shared<State>();
    return [state, open = std::move(open), &clock](const DisplayGeometry& geometry) -> std::optional<QPointF> {
        if (!state->locator) {
            const double now = clock.uptime();
            // After a failed open at 10.0 s, the next try happens no earlier than 11.0 s. Calls
            // made in between return nothing without calling `open`.
            if (state->lastTry && now - *state->lastTry < reopenInterval)
                return std::nullopt;
            state->lastTry = now;
            // Once opened, the locator is kept for good, even when it later reports no location.
            state->locator = open();
            if (!state->locator)
                return std::nullopt;
        }
        return state->locator(geometry);
    };
}

CursorPump::Sources CursorPump::x11Sources(const QString& display, Clock& clock)
{
    Sources sources;
    // For an empty display the shared instance is wrapped with a no-op deleter, so this pointer
    // never deletes it. A named display gets its own source.
    auto source = display.isEmpty() ? std::shared_ptr<X11FrameSource>(&X11FrameSource::shared(), [](X11FrameSource*) {})
                                    : std::make_shared<X11FrameSource>(display);
    sources.geometry = [source] { return source->geometry(); };
    // The query's connection is opened on first use, on "broadcast.cursor", and used only there.
    sources.pointer = reopening(
        [display]() -> PointerLocator {
            auto opened = input::X11PointerQuery::open(display);
            if (!opened)
                return {};
            std::shared_ptr<input::X11PointerQuery> query = std::move(opened).value();
            return [query](const DisplayGeometry& geometry) { return query->location(geometry); };
        },
        clock);
    // The probe switch is read once, when the sources are built, not on each tick.
    sources.probe = CursorProbe::isOn();
    sources.rows = [](const QString& kind, const FlightColumns& columns) {
        FlightRecorder::shared().write(kind, columns);
    };
    return sources;
}

CursorPumpFactory CursorPump::x11Factory(const QString& display)
{
    // The display is captured by value. Each call builds fresh sources on the clock it is given.
    return [display](std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock) {
        return std::make_shared<CursorPump>(std::move(router), std::move(send), clock, x11Sources(display, clock));
    };
}

}  // namespace qm
