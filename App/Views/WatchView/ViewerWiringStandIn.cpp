/*
 * Holds the viewer's may-control flag, its asked flag and its tool, each setter signalling only a
 * change, and connects a Session to a VideoReceiver. Packets from any peer go to the receiver's
 * route; the receiver's keyframe, refresh and acknowledgement requests go back to the watched
 * host; control grants and losses update the state. The destructor clears the receiver callbacks
 * and the session's packet handler.
 */
#include "App/Views/WatchView/ViewerWiringStandIn.h"

#include "App/Packet/Packet.h"

namespace qm::standin {

void ViewerState::setMayControl(bool value)
{
    if (value == mayControl_)
        return;
    mayControl_ = value;
    emit mayControlChanged();
}

void ViewerState::setAsked(bool value)
{
    if (value == asked_)
        return;
    asked_ = value;
    emit askedChanged();
}

void ViewerState::setTool(ViewerTool value)
{
    if (value == tool_)
        return;
    tool_ = value;
    emit toolChanged();
}

void ViewerState::controlGranted(bool granted)
{
    // A grant or a refusal both end the pending ask.
    setMayControl(granted);
    setAsked(false);
    if (granted)
        setTool(ViewerTool::control());
    else if (tool_.kind == ViewerTool::Kind::control)
        setTool(ViewerTool::watch());
}

ViewerWiring::ViewerWiring(Session& session, VideoReceiver& receiver, ViewerState& state)
    : receiver_(receiver), state_(state), session_(&session)
{
    std::function<void(QByteArray)> route = receiver_.packetRoute();
    // The route is copied into the handler, and the sending peer is ignored.
    session.setOnPacket([route](const PeerId&, const QByteArray& blob) { route(blob); });
    // Any change of the watched host ends control.
    connect(&session, &Session::watchingChanged, this, [this] { state_.controlEnded(); });
    receiver_.onNeedKeyframe = [this] { sendToHost(Packet::needKeyframeMessage()); };
    receiver_.onNeedRefresh = [this] { sendToHost(Packet::needRefreshMessage()); };
    receiver_.onAckToken = [this](std::uint64_t token) { sendToHost(Packet::encodeAckReference(token)); };
    receiver_.onControlGranted = [this](bool granted) { state_.controlGranted(granted); };
}

ViewerWiring::~ViewerWiring()
{
    // The callbacks capture this, so they are cleared before the wiring goes away; otherwise the
    // receiver could call into a destroyed object.
    receiver_.onNeedKeyframe = nullptr;
    receiver_.onNeedRefresh = nullptr;
    receiver_.onAckToken = nullptr;
    receiver_.onControlGranted = nullptr;
    if (session_)
        session_->setOnPacket({});
}

void ViewerWiring::sendToHost(const QByteArray& message, Session::SendMode mode)
{
    // Nothing is sent while the session is gone or watches no host.
    if (!session_ || !session_->watching())
        return;
    // The message goes to the one watched host only.
    session_->sender()->send(message, {*session_->watching()}, mode);
}

}  // namespace qm::standin
