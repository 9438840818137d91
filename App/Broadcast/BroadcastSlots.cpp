// Viewer slots, the activity feed and the queries the host screen draws from.

#include "App/Broadcast/Broadcast.h"

#include <algorithm>
#include <set>

namespace qm {

// Returns the slot the peer already holds, or gives it the lowest number from 0 to 255 that no
// other peer holds. For example, with 0, 1 and 3 taken a newcomer gets 2 and keeps it on later
// calls.
std::uint8_t Broadcast::slot(const PeerId& peer)
{
    auto found = slots_.constFind(peer);
    if (found != slots_.cend())
        return found.value();
    // Held as int so that `candidate` can reach 256 and end the search instead of wrapping back to
    // 0.
    std::set<int> taken;
    for (std::uint8_t s : std::as_const(slots_))
        taken.insert(s);
    int candidate = 0;
    while (candidate < 256 && taken.count(candidate))
        ++candidate;
    if (candidate == 256)
        candidate = 0;  // all taken: the newcomer shares slot 0
    slots_.insert(peer, std::uint8_t(candidate));
    return std::uint8_t(candidate);
}

// Keeps each entry younger than its own lifetime. The hash is written back only when something was
// dropped, so an idle prune emits no `activityChanged`.
void Broadcast::pruneActivity()
{
    const double now = clock_.uptime();
    QHash<PeerId, BroadcastActivity> kept;
    for (auto it = activity_.cbegin(); it != activity_.cend(); ++it)
        if (now - it.value().at < it.value().lifetime())
            kept.insert(it.key(), it.value());
    if (kept.size() != activity_.size())
        writeActivity(std::move(kept));
}

QList<std::uint8_t> Broadcast::marking(std::uint32_t display) const
{
    std::vector<std::uint8_t> found;
    for (const BroadcastActivity& entry : activity_)
        if (entry.display == display)
            found.push_back(entry.slot);
    // The hash yields entries in no set order; sorting gives callers the same slot order for the
    // same set.
    std::stable_sort(found.begin(), found.end());
    return QList<std::uint8_t>(found.begin(), found.end());
}

QList<PeerId> Broadcast::viewers(std::uint32_t display) const
{
    QList<PeerId> result;
    for (auto it = assignments_.cbegin(); it != assignments_.cend(); ++it)
        if (it.value() == display)
            result << it.key();
    return result;
}

// An entry equal to the one the peer already has is ignored, so repeated identical updates emit
// nothing.
void Broadcast::setActivity(const PeerId& peer, const BroadcastActivity& entry)
{
    const auto found = activity_.constFind(peer);
    if (found != activity_.cend() && *found == entry)
        return;
    activity_.insert(peer, entry);
    emit activityChanged();
}

void Broadcast::removeActivity(const PeerId& peer)
{
    if (activity_.remove(peer))
        emit activityChanged();
}

// The whole hash is compared before it is replaced, so writing the same contents emits no signal.
void Broadcast::writeActivity(QHash<PeerId, BroadcastActivity> value)
{
    if (value == activity_)
        return;
    activity_ = std::move(value);
    emit activityChanged();
}

}  // namespace qm
