#pragma once
// What the host screen needs besides its session: the sharing run's coordinator and the
// machine it runs on. `makeShareHost` gives the real one (ShareHostWiring.cpp); tests give fakes.
// Every member is set; the screen calls them on the GUI thread.

#include "App/Broadcast/Broadcast.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayMover/DisplayMover.h"
#include "Platform/Screen/FrameSource.h"
#include "Platform/Screen/VirtualDisplay/VirtualDisplaySystem.h"

#include <QPointer>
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
    // The capture layer's displays now, or why it cannot list them (synchronous, so lists apply
    // in the order they were asked for), each display's current bounds, and the names the
    // system gives them.
    std::function<Result<std::vector<CaptureDisplay>>()> displays;
    std::function<std::optional<QRect>(std::uint32_t display)> bounds;
    std::function<std::vector<DisplayLabel>()> labels;
    // Whether screens may be captured (checked live), and asking for it.
    std::function<bool()> mayCapture;
    std::function<void()> askToCapture;
    // Moves a display in the arrangement; lives as long as the process (or the test).
    QPointer<DisplayMover> mover;
    // Makes and removes extended desktops; made when hosting starts, so that desktops left by a
    // process that is gone are swept before any new one.
    std::shared_ptr<VirtualDisplaySystem> virtualDisplays;
    // Drops a display's pointers and strokes from the marks store.
    std::function<void(std::uint32_t display)> clearMarks;
    // Opens the floating preview window of a display, or raises the one it has.
    std::function<void(std::uint32_t display)> openPreview;

    std::function<void(const QString& name, const QVariantMap& parameters)> recordUsage;
    // The diagnostics hub's once-a-second roll-up.
    std::function<void()> tickDiagnostics;
    // The hub the monitor panel shows (the one `tickDiagnostics` rolls up); the process's when null.
    Diagnostics* diagnostics = nullptr;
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
