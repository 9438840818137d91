/*
 * Turns a decoded message back into bytes by handing it to the encoder for its own kind, so a test
 * can compare the result with the bytes it decoded. The message's variant is visited with a local
 * overload set, and each alternative's fields go to the matching encode function in the order that
 * function takes them. Kinds that carry no fields get a fixed message from a function of no
 * arguments. Telemetry is the one kind whose whole message is passed on rather than single fields.
 */
#pragma once
// Sends a decoded message again through its own encoder: the check that whatever decodes
// re-encodes to the same message (unit tests and the fuzzer share it). Header-only, Qt Core only.

#include "App/Packet/Packet.h"

#include <variant>

namespace qm::test {

inline QByteArray reencode(const Packet::Message& message)
{
    using namespace qm::Packet;
    // One call operator per alternative of the message's variant; std::visit only compiles when
    // every alternative has a matching overload, so adding a message kind without adding a line
    // here is a build error.
    struct Encoder {
        QByteArray operator()(const Message::Video& m) { return encodeVideo(m.frame); }
        QByteArray operator()(const Message::Cursor& m) { return encodeCursor(m.seq, m.sentMs, m.x, m.y); }
        QByteArray operator()(const Message::CursorHidden& m) { return encodeCursorHidden(m.seq); }
        QByteArray operator()(const Message::Mark& m) { return encodeMark(m.kind, m.x, m.y); }
        QByteArray operator()(const Message::RelayedMark& m) { return encodeRelayedMark(m.slot, m.kind, m.x, m.y); }
        QByteArray operator()(const Message::Reaction& m) { return encodeReaction(m.reaction); }
        // Unlike the other kinds, telemetry hands its whole message to the encoder instead of
        // picking out fields.
        QByteArray operator()(const Message::Telemetry& m)
        {
            return encodeTelemetry(m);
        }
        // These kinds hold nothing to encode, so the parameter is left unnamed and the fixed
        // message is returned.
        QByteArray operator()(const Message::NeedKeyframe&) { return needKeyframeMessage(); }
        QByteArray operator()(const Message::Identify&) { return identifyMessage(); }
        QByteArray operator()(const Message::AckReference& m) { return encodeAckReference(m.token); }
        QByteArray operator()(const Message::NeedRefresh&) { return needRefreshMessage(); }
        QByteArray operator()(const Message::Flight& m) { return encodeFlight(m.records); }
        QByteArray operator()(const Message::Probe& m) { return encodeProbe(m.samples); }
        QByteArray operator()(const Message::Input& m) { return encodeInput(m.buttons, m.x, m.y); }
        QByteArray operator()(const Message::Scroll& m) { return encodeScroll(m.dx, m.dy); }
        QByteArray operator()(const Message::RequestControl&) { return requestControlMessage(); }
        QByteArray operator()(const Message::ControlGranted& m) { return encodeControlGranted(m.granted); }
        QByteArray operator()(const Message::SystemGesture& m) { return encodeSystemGesture(m.gesture); }
    };
    // A fresh Encoder for each call keeps no state between messages.
    return std::visit(Encoder{}, message.value);
}

}  // namespace qm::test
