/*
 * Builds one Broadcast coordinator for a hosting session in the constructor. Its send goes through
 * the session's sender, and through the tap first when one is given. Its captures and display list
 * come from an X11 frame source, and its control and pointer pump run on the environment's
 * display. routePackets then points the session's packet callback at the coordinator through a
 * weak pointer. stop and the destructor clear that callback only if routePackets set it and the
 * session still exists.
 */
#include "App/Composition/HostWiring.h"

#include "App/Broadcast/CursorPump.h"
#include "App/Control/Control.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/ScreenCapture/ScreenCapture.h"
#include "Platform/Screen/X11FrameSource.h"

namespace qm {

namespace {

// An empty display name yields null, so the constructor falls back to the process-wide shared
// source; any other name gets a source owned by this wiring.
std::unique_ptr<X11FrameSource> ownSource(const QString& xDisplay)
{
    return xDisplay.isEmpty() ? nullptr : std::make_unique<X11FrameSource>(xDisplay);
}

}  // namespace

// Members initialise in declaration order: environment_ is moved in before ownSource_ reads its
// xDisplay, and source_ binds after ownSource_ exists; reordering the fields in the header breaks
// both.
HostWiring::HostWiring(Session& session, HostEnvironment environment)
    : environment_(std::move(environment)), session_(&session), ownSource_(ownSource(environment_.xDisplay)),
      source_(ownSource_ ? *ownSource_ : X11FrameSource::shared())
{
    Diagnostics& diagnostics = environment_.diagnostics ? *environment_.diagnostics : Diagnostics::shared();
    // Dereferenced unchecked, so the environment's clock must not be null; its default is
    // Clock::system().
    Clock& clock = *environment_.clock;

    Broadcast::Dependencies deps;
    std::shared_ptr<Session::Sender> sender = session.sender();
    // The hold goes along: the routing's sends count as pending until their bytes have left.
    if (environment_.sendTap)
        deps.send = [sender, tap = environment_.sendTap](const QByteArray& blob, const QList<PeerId>& to,
                                                          Session::SendMode mode, net::SendHold pending) {
            tap(blob, to);
            sender->send(blob, to, mode, std::move(pending));
        };
    else
        deps.send = [sender](const QByteArray& blob, const QList<PeerId>& to, Session::SendMode mode,
                             net::SendHold pending) { sender->send(blob, to, mode, std::move(pending)); };
    deps.makeCapture = screenCaptureFactory(source_, clock, diagnostics);
    deps.listDisplays = screenDisplayLister(source_);
    deps.input = Control::forX11(environment_.xDisplay, &diagnostics);
    deps.makeCursorPump = CursorPump::x11Factory(environment_.xDisplay);
    deps.clock = &clock;
    deps.diagnostics = &diagnostics;
    Broadcast::useSharedServices(deps);
    broadcast_ = Broadcast::create(std::move(deps));
}

HostWiring::~HostWiring()
{
    if (routing_ && session_)
        session_->setOnPacket({});
}

void HostWiring::routePackets()
{
    if (!session_)
        return;
    // Runs on "session.net"; clearing the callback waits for a running call.
    std::weak_ptr<Broadcast> weak = broadcast_;
    // The callback keeps only a weak pointer, so a packet arriving after the coordinator is
    // released is dropped, not delivered to a dead object.
    session_->setOnPacket([weak](const PeerId& peer, const QByteArray& blob) {
        if (auto broadcast = weak.lock())
            broadcast->receive(blob, peer);
    });
    routing_ = true;
}

std::vector<CaptureDisplay> HostWiring::displays() const
{
    Result<std::vector<CaptureDisplay>> listed = ScreenCapture::displays(source_);
    // Any listing error collapses to an empty list; the reason is only available by calling
    // ScreenCapture::displays on the frame source directly.
    return listed.ok() ? std::move(listed).value() : std::vector<CaptureDisplay>{};
}

QCoro::Task<> HostWiring::stop()
{
    if (routing_ && session_)
        session_->setOnPacket({});
    // Reset even when the session is already gone, so the destructor does not touch the callback
    // again.
    routing_ = false;
    // Held across the await: the wiring may be destroyed by its owner meanwhile.
    std::shared_ptr<Broadcast> broadcast = broadcast_;
    // Started on the local copy, so the coroutine frame keeps the coordinator alive even if the
    // wiring and its broadcast_ are destroyed during the await.
    auto stopping = broadcast->stop();
    co_await std::move(stopping);
}

}  // namespace qm
