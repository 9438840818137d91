#pragma once
// One entry of the host's activity feed: a viewer's latest reaction, pointing or drawing.

#include "App/Packet/PacketTypes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

struct BroadcastActivity {
    enum class Kind { reacted, pointing, drawing };

    Kind kind = Kind::pointing;
    Packet::Reaction reaction = Packet::Reaction::hand;  // meaningful when kind is reacted
    std::uint32_t display = 0;                            // 0: a viewer that watches no display
    std::uint8_t slot = 0;
    double at = 0;  // uptime seconds when recorded or last refreshed

    static BroadcastActivity reacted(Packet::Reaction r, std::uint32_t display, std::uint8_t slot, double at)
    {
        return {Kind::reacted, r, display, slot, at};
    }

    // How long an entry of this kind stays in the feed.
    double lifetime() const { return kind == Kind::reacted ? 30.0 : 3.0; }

    // The text after the viewer's name in the activity strip.
    QString verb() const;

    bool operator==(const BroadcastActivity&) const = default;
};

// A reaction's emoji and label, shared by the feed and the reaction log line.
QString reactionEmoji(Packet::Reaction reaction);
QString reactionLabel(Packet::Reaction reaction);

}  // namespace qm
