/*
 * Counts dropped viewer messages per peer in two counters. `take` turns every nonzero counter into
 * one log line and then empties the table, so a viewer dropped for both reasons gets two lines.
 */
#include "App/Broadcast/MessageDrops.h"

namespace qm {

void MessageDrops::count(const PeerId& peer, Reason reason)
{
    Counts& counts = counts_[peer];
    // Any reason other than `noControl` is counted as `behind`.
    ++(reason == Reason::noControl ? counts.noControl : counts.behind);
}

std::vector<MessageDrops::Line> MessageDrops::take()
{
    std::vector<Line> lines;
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
        if (it->noControl)
            lines.push_back({it.key(), QStringLiteral("dropped %1 input messages: it has no control").arg(it->noControl)});
        if (it->behind)
            lines.push_back({it.key(), QStringLiteral("dropped %1 messages: too many were waiting to be handled").arg(it->behind)});
    }
    counts_.clear();
    return lines;
}

}  // namespace qm
