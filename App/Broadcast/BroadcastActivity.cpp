#include "App/Broadcast/BroadcastActivity.h"

namespace qm {

QString reactionEmoji(Packet::Reaction reaction)
{
    switch (reaction) {
    case Packet::Reaction::hand: return QString::fromUtf8("\u270B");
    case Packet::Reaction::yes: return QString::fromUtf8("\U0001F44D");
    case Packet::Reaction::no: return QString::fromUtf8("\U0001F44E");
    case Packet::Reaction::tooSmall: return QString::fromUtf8("\U0001F50D");
    }
    return {};
}

QString reactionLabel(Packet::Reaction reaction)
{
    switch (reaction) {
    case Packet::Reaction::hand: return QStringLiteral("Hand up");
    case Packet::Reaction::yes: return QStringLiteral("Yes");
    case Packet::Reaction::no: return QStringLiteral("No");
    case Packet::Reaction::tooSmall: return QStringLiteral("Too small to read");
    }
    return {};
}

QString BroadcastActivity::verb() const
{
    switch (kind) {
    case Kind::pointing: return QStringLiteral("is pointing at");
    case Kind::drawing: return QStringLiteral("is drawing on");
    case Kind::reacted: return reactionEmoji(reaction) + u' ' + reactionLabel(reaction) + QString::fromUtf8(" \u2014");
    }
    return {};
}

}  // namespace qm
