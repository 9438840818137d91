#pragma once
// The host made for a hosting `Session`: one `Broadcast` with the session's sender, captures and
// the display list of an X11 frame source, remote control posted through XTest (`Control`), the
// pointer pump reading the X pointer, and the process-wide services (marks, flight rows,
// uploads, usage). The host screen, the headless demo and the end-to-end tests all build their
// host here, so they run the same wiring.
//
// GUI thread, like the session and the coordinator. The session must outlive the wiring or be
// stopped first; `stop()` (awaited) before destroying it stops the coordinator's captures and
// pump. The wiring does not answer invitations and does not call `sync` or `assign`: that is the
// host screen's (or a test's) policy.

#include "App/Broadcast/Broadcast.h"
#include "App/Session/Session.h"
#include "Platform/Async/Clock.h"
#include "Platform/Net/PeerId.h"
#include "Platform/Screen/FrameSource.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

class Diagnostics;
class X11FrameSource;

// Where a host runs: which X display it shares and reads input from, and its services.
struct HostEnvironment {
    // ":N"; empty: $DISPLAY, through the process's shared frame source (which paints this
    // process's own windows black).
    QString xDisplay;
    Diagnostics* diagnostics = nullptr;  // Diagnostics::shared() when null
    Clock* clock = &Clock::system();
    // Sees every blob the coordinator sends (video, pointer, relayed marks, grants, identify)
    // with its addressees, on the sending thread, before it goes out. Tests and the demo count
    // video with it.
    std::function<void(const QByteArray& blob, const QList<PeerId>& to)> sendTap;
};

class HostWiring {
public:
    explicit HostWiring(Session& session, HostEnvironment environment = {});
    // Clears the session's packet callback if it still routes here.
    ~HostWiring();
    HostWiring(const HostWiring&) = delete;
    HostWiring& operator=(const HostWiring&) = delete;

    // The coordinator; shared so that the screen's coroutines can hold it across awaits.
    const std::shared_ptr<Broadcast>& broadcast() const { return broadcast_; }

    // Installs the session's packet callback: every blob from a viewer goes to
    // `Broadcast::receive` on the session's thread while the coordinator lives (held weakly).
    void routePackets();

    // The displays the capture layer lists now, in the server's order; empty when it cannot
    // list them (`ScreenCapture::displays(frameSource())` gives the reason). Synchronous: the
    // list is a copy kept current by the frame source.
    std::vector<CaptureDisplay> displays() const;

    // The frame source the captures read (the shared one, or this wiring's own for `xDisplay`).
    X11FrameSource& frameSource() const { return source_; }

    // Clears the packet callback, then stops the coordinator (captures, pump, control, marks)
    // and returns when it has stopped. The session itself is left to its owner.
    QCoro::Task<> stop();

private:
    HostEnvironment environment_;
    QPointer<Session> session_;
    std::unique_ptr<X11FrameSource> ownSource_;  // only for a display other than $DISPLAY
    X11FrameSource& source_;
    std::shared_ptr<Broadcast> broadcast_;
    bool routing_ = false;
};

}  // namespace qm
