#pragma once
// What the host screen needs besides its session: the sharing run's coordinator and the
// machine it runs on. `makeShareHost` gives the real one (ShareHostWiring.cpp); tests give fakes.
// Every member is set; the screen calls them on the GUI thread.

#include "App/ArrangementMap/DisplayMover.h"
#include "App/Broadcast/Broadcast.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Result.h"
#include "Platform/Screen/FrameSource.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class Session;

struct ShareHost {
    std::shared_ptr<Broadcast> broadcast;
    // Sets the session's packet callback: every viewer blob goes to the coordinator (held weakly).
    std::function<void()> routePackets;
    // Stops the coordinator, after every synchronisation and assignment asked for before.
    std::function<QCoro::Task<>()> stop;
    // Sends the identify message to every viewer of the display; nothing when it has none.
    std::function<void(std::uint32_t display)> identify;

    // The capture layer's displays now (synchronous, so lists apply in the order asked for),
    // each display's current bounds, and the names the system gives them.
    std::function<Result<std::vector<CaptureDisplay>>()> displays;
    std::function<std::optional<QRect>(std::uint32_t display)> bounds;
    std::function<std::vector<DisplayLabel>()> labels;
    // Whether screens may be captured (checked live), and asking for it.
    std::function<bool()> mayCapture;
    std::function<void()> askToCapture;
    // Moves a display in the arrangement.
    std::shared_ptr<DisplayMover> mover;

    std::function<void(const QString& name, const QVariantMap& parameters)> recordUsage;
    // The diagnostics hub's once-a-second roll-up.
    std::function<void()> tickDiagnostics;
    // Opens the "What this needs" window (the live checks, what is missing, what to do).
    std::function<void()> showNeeds;
    // Starts this program again as a new process; what went wrong when it did not start.
    std::function<std::optional<QString>()> relaunch;
    // Ends this process (after a relaunch has started the next one).
    std::function<void()> quit;

    Clock* clock = &Clock::system();
    // Whatever the members above need alive; held until the screen's last stop has run.
    std::shared_ptr<void> keepAlive;
};

// The real host for a hosting session: the coordinator with X11 captures, input and pointer
// pump, the X11 display list and names, the live checks, the usage log and the shared hub.
ShareHost makeShareHost(Session& session);

}  // namespace qm
