// What the host screen asks of the coordinator beyond its lifecycle: identifying a display to
// its viewers, and whether anything is captured (the screen's status dot).

#include "App/Broadcast/Broadcast.h"
#include "App/Packet/Packet.h"

#include <algorithm>

namespace qm {

void Broadcast::identify(std::uint32_t display)
{
    const QList<PeerId> watching = viewers(display);
    if (!watching.isEmpty() && deps_.send)
        deps_.send(Packet::identifyMessage(), watching, net::SendMode::reliable, {});
}

bool Broadcast::capturing() const
{
    return std::any_of(displays_.begin(), displays_.end(), [](const auto& entry) { return entry.second.capture; });
}

void Broadcast::publishCaptures()
{
    std::vector<std::uint32_t> now;
    for (const auto& [display, state] : displays_)
        if (state.capture)
            now.push_back(display);
    if (now == publishedCaptures_)
        return;
    publishedCaptures_ = std::move(now);
    emit capturesChanged();
}

}  // namespace qm
