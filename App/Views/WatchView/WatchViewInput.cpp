// What the viewer does over the picture, as messages to the host: marks, remote input,
// scrolling, gestures, reactions and the request for control.

#include "App/Packet/Packet.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "App/Views/WatchView/PicturePoint.h"
#include "App/Views/WatchView/WatchView.h"

#include <algorithm>

namespace qm {

void WatchView::send(QPointF point, Packet::Mark kind)
{
    if (!isWatching())
        return;
    const std::optional<QPointF> at = picturePoint::normalized(point, receiver_->videoRect());
    if (!at) {
        // Off the picture only the end of a mark goes out; its position means nothing.
        if (kind == Packet::Mark::lift || kind == Packet::Mark::clear)
            sendToHost(Packet::encodeMark(kind, 0, 0), Session::SendMode::reliable);
        return;
    }
    sendToHost(Packet::encodeMark(kind, at->x(), at->y()),
               kind == Packet::Mark::point ? Session::SendMode::unreliable : Session::SendMode::reliable);
}

void WatchView::sendInput(QPointF point, std::uint8_t buttons)
{
    if (state_.tool() != ViewerTool::control() || !isWatching())
        return;
    std::optional<QPointF> at = picturePoint::normalized(point, receiver_->videoRect());
    if (!at) {
        // Off the picture input is dropped, except the release of a button pressed on it:
        // the host would hold that button down otherwise. It lets go at the nearest edge.
        if (buttons != 0 || !hostHoldsButton_)
            return;
        const std::optional<QRectF> picture = receiver_->videoRect();
        at = picture ? picturePoint::nearestOnPicture(point, *picture) : lastInput_;
        if (!at)
            return;
    }
    hostHoldsButton_ = buttons != 0;
    lastInput_ = at;
    receiver_->showLocalPointer(*at);
    sendToHost(Packet::encodeInput(buttons, at->x(), at->y()), Session::SendMode::reliable);
}

void WatchView::sendScroll(std::int64_t dx, std::int64_t dy)
{
    if (state_.tool() != ViewerTool::control() || !isWatching())
        return;
    auto clamp16 = [](std::int64_t v) { return std::int16_t(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX)); };
    sendToHost(Packet::encodeScroll(clamp16(dx), clamp16(dy)), Session::SendMode::reliable);
}

void WatchView::sendGesture(Packet::SystemGesture gesture)
{
    if (state_.tool() != ViewerTool::control() || !isWatching())
        return;
    sendToHost(Packet::encodeSystemGesture(gesture), Session::SendMode::reliable);
}

void WatchView::react(Packet::Reaction reaction)
{
    if (!isWatching())
        return;
    sendToHost(Packet::encodeReaction(reaction), Session::SendMode::reliable);
}

void WatchView::askForControl()
{
    if (!isWatching())
        return;
    sendToHost(Packet::requestControlMessage(), Session::SendMode::reliable);
    recordUsage(QStringLiteral("control_requested"));
    state_.viewer().setAsked(true);
    // Every request has its own wait; the first to run out clears "Asked".
    clock_.schedule(&state_, askedFor, [state = &state_] { state->viewer().setAsked(false); });
}

}  // namespace qm
