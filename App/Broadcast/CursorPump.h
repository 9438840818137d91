#pragma once
// The host's 16 ms pointer pump: each tick samples the host pointer and sends its position to
// the viewers of the display under it. Ticks run on "broadcast.cursor" and reach the routing
// table through the router, held weakly, so the coordinator is never released on that thread.
//
// A tick reads routing, controllers and the last local mouse use from one router snapshot
// (under the router's lock), releases it, and only then reads the display geometry and the
// pointer, and sends. A moving pointer goes out unreliably on every tick; the first still tick
// sends it once more reliably; viewers that stop being targets get one `cursorHidden`, and so
// does a controller (which draws its own input, not the pointer) once the pointer has left its
// display, or is away from it when the presenter's hold ends.

#include "App/Broadcast/BroadcastRouter.h"
#include "App/FlightRecorder/FlightRow.h"
#include "Platform/Async/Clock.h"
#include "Platform/Screen/DisplayGeometry.h"

#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class CursorPump;
// Makes the coordinator's pump over its router and sender.
using CursorPumpFactory =
    std::function<std::shared_ptr<CursorPump>(std::weak_ptr<BroadcastRouter>, PacketSend, Clock&)>;

class CursorPump {
public:
    static constexpr double probeRadius = 0.35;
    static constexpr double probePeriod = 3.0;       // seconds per turn of the probe circle
    static constexpr double reopenInterval = 1.0;    // seconds between tries to open the pointer query

    // Where the pointer is, in global points; nothing when it cannot be told.
    using PointerLocator = std::function<std::optional<QPointF>(const DisplayGeometry&)>;

    struct Sources {
        std::function<GeometrySnapshot()> geometry;  // the displays now
        PointerLocator pointer;
        bool probe = false;  // the pointer follows the probe circle instead
        FlightRowSink rows;  // "probesent" rows while the probe is on
    };

    // Without sources the pump finds no pointer: it only hides the pointer from past targets.
    CursorPump(std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock);
    CursorPump(std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock, Sources sources);
    virtual ~CursorPump() = default;

    // One sample and its messages; only on "broadcast.cursor".
    virtual void tick();

    // The real sources: the pointer and RandR geometry of `display` (":N", empty for $DISPLAY),
    // the probe switch of this run and the shared flight recorder.
    static Sources x11Sources(const QString& display = {}, Clock& clock = Clock::system());
    // A locator that `open` makes on first use (an empty one when opening failed); after a
    // failure it is tried again at most once per `reopenInterval` of `clock`. One thread only.
    static PointerLocator reopening(std::function<PointerLocator()> open, Clock& clock);
    // Pumps over `x11Sources(display)`, for `Broadcast::Dependencies::makeCursorPump`.
    static CursorPumpFactory x11Factory(const QString& display = {});

protected:
    std::weak_ptr<BroadcastRouter> router_;
    PacketSend send_;
    Clock& clock_;

private:
    struct Last {
        QPointF norm;
        QList<PeerId> peers;
    };

    Sources sources_;
    // Only on "broadcast.cursor".
    std::optional<Last> last_;
    // Controllers left out of the targets while the pointer was on their display: each shows
    // its own input there, so it is told to hide that when the pointer is no longer there.
    QList<PeerId> echoing_;
    bool localBefore_ = false;  // the presenter's hold was on at the last tick
    bool settled_ = true;
    std::uint16_t seq_ = 0;
};

}  // namespace qm
