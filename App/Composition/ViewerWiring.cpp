#include "App/Composition/ViewerWiring.h"

#include "App/Packet/Packet.h"

namespace qm {

ViewerWiring::ViewerWiring(Session& session, VideoReceiver& receiver, ViewerState& state, PacketTap tap)
    : receiver_(&receiver), state_(&state), session_(&session)
{
    // The session's thread calls the route; it holds the receiver's core weakly.
    std::function<void(QByteArray)> route = receiver.packetRoute();
    if (tap)
        session.setOnPacket([route, tap](const PeerId&, const QByteArray& blob) {
            tap(blob);
            route(blob);
        });
    else
        session.setOnPacket([route](const PeerId&, const QByteArray& blob) { route(blob); });
    // A host other than the one that granted control does not honour it.
    connect(&session, &Session::watchingChanged, this, [this] {
        if (state_)
            state_->controlEnded();
    });
    installCallbacks();
}

ViewerWiring::ViewerWiring(VideoReceiver& receiver, ViewerState& state, HostSend send)
    : receiver_(&receiver), state_(&state), send_(std::move(send))
{
    installCallbacks();
}

ViewerWiring::~ViewerWiring()
{
    if (receiver_) {
        receiver_->onNeedKeyframe = nullptr;
        receiver_->onNeedRefresh = nullptr;
        receiver_->onAckToken = nullptr;
        receiver_->onControlGranted = nullptr;
    }
    if (session_)
        session_->setOnPacket({});
}

void ViewerWiring::installCallbacks()
{
    // The receiver calls them while the wiring lives: its destructor clears them.
    receiver_->onNeedKeyframe = [this] { sendToHost(Packet::needKeyframeMessage()); };
    receiver_->onNeedRefresh = [this] { sendToHost(Packet::needRefreshMessage()); };
    receiver_->onAckToken = [this](std::uint64_t token) { sendToHost(Packet::encodeAckReference(token)); };
    receiver_->onControlGranted = [this](bool granted) {
        if (state_)
            state_->controlGranted(granted);
    };
}

void ViewerWiring::sendToHost(const QByteArray& message, Session::SendMode mode)
{
    if (send_) {
        send_(message, mode);
        return;
    }
    if (!session_ || !session_->watching())
        return;
    session_->sender()->send(message, {*session_->watching()}, mode);
}

}  // namespace qm
