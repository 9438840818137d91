#pragma once
// The viewer made for a browsing `Session`: its packet callback feeds the `VideoReceiver`, and
// the receiver's four callbacks go where the viewer screen sends them: keyframe, refresh and
// reference-acknowledgement requests to the watched host, reliably, and the host's control
// answers into the `ViewerState`. The viewer screen, the headless demo and the end-to-end tests
// all wire their viewer here.
//
// Every message goes to exactly one peer, the host the session watches at that moment; with
// none, or once the session is gone, nothing is sent. A change of the watched host (the
// connection lost, another host joined) ends control in the state: a host that did not grant
// it does not honour it.
//
// One wiring per receiver at a time: destroy the old one before wiring the receiver anew.
//
// GUI thread. The session, the receiver and the state are the owner's; any of them may go
// before the wiring, which then leaves it alone (without a session nothing is sent).
// Destroying the wiring clears the receiver's callbacks and the session's packet callback
// (waiting for a call already running on the session's thread); resetting the receiver is
// the owner's next step.

#include "App/Composition/ViewerState.h"
#include "App/Session/Session.h"
#include "App/VideoReceiver/VideoReceiver.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

namespace qm {

class ViewerWiring final : public QObject {
    Q_OBJECT
public:
    // Sees every blob from the host on the session's thread, before the receiver (tests and the
    // demo count video with it). Must not wait for the GUI thread.
    using PacketTap = std::function<void(const QByteArray& blob)>;
    // Delivers one message for the host, to the watched host only (`sendToHost`).
    using HostSend = std::function<void(const QByteArray& message, Session::SendMode mode)>;

    ViewerWiring(Session& session, VideoReceiver& receiver, ViewerState& state, PacketTap tap = {});
    // Without a session: the receiver's four callbacks only, the host's messages handed to
    // `send` (for tests that feed the receiver themselves and stand in for the host).
    ViewerWiring(VideoReceiver& receiver, ViewerState& state, HostSend send);
    ~ViewerWiring() override;

    // One of the viewer screen's own messages (marks, input, reactions, reports, ...) for the
    // watched host; nothing when no host is watched or the session is gone. GUI thread.
    void sendToHost(const QByteArray& message, Session::SendMode mode = Session::SendMode::reliable);

private:
    void installCallbacks();

    QPointer<VideoReceiver> receiver_;
    QPointer<ViewerState> state_;
    QPointer<Session> session_;
    HostSend send_;
};

}  // namespace qm
