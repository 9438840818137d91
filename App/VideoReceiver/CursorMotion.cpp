#include "App/VideoReceiver/CursorMotion.h"

#include <algorithm>

namespace qm {

void CursorTrack::arrived(std::uint32_t sentMs, QPointF point, double now)
{
    std::optional<double> sinceOrigin;  // seconds of host time, right across the 32-bit wrap
    if (origin && offset)
        sinceOrigin = static_cast<std::int32_t>(sentMs - *origin) / 1000.0;

    if (sinceOrigin && *sinceOrigin > -1 && *sinceOrigin < brokenAfter * 60) {
        const double e = *sinceOrigin;
        const double base = now - e;  // where the origin would map at this sample's delay
        const double d = base - *offset;
        spread = std::max(spread - ease, d);
        if (*offset > base)
            offset = base;  // a faster path
        else
            *offset += std::min(slipPerArrival, d);
        const double hold = std::min(std::max(1.2 * spread, minHold), maxHold);
        insert(e + *offset + hold, point);
    } else {
        // No mapping yet, the host clock jumped back a second or more, or the mapping is too old.
        origin = sentMs;
        offset = now;
        spread = 0;
        samples.assign(1, Sample{now + minHold, point});
    }
    // Keeps the list bounded also while nobody asks for positions (no picture size yet).
    prune(now - keepBehind);
}

std::optional<QPointF> CursorTrack::position(double now)
{
    prune(now - keepBehind);
    if (samples.empty())
        return std::nullopt;
    if (now <= samples.front().dueAt)
        return samples.front().point;

    const auto next = std::find_if(samples.begin(), samples.end(),
                                   [now](const Sample& s) { return s.dueAt > now; });
    if (next == samples.end())
        return samples.back().point;
    const Sample& a = *(next - 1);
    const Sample& b = *next;
    const double span = b.dueAt - a.dueAt;
    if (span <= 0)
        return b.point;
    return a.point + (b.point - a.point) * ((now - a.dueAt) / span);
}

void CursorTrack::forget()
{
    samples.clear();
    origin.reset();
    offset.reset();
}

void CursorTrack::insert(double dueAt, QPointF point)
{
    // Newest wins: a sample due too soon after the newest one (or before it) replaces its point
    // rather than queueing behind it, where a flood would push due times ever further ahead.
    if (!samples.empty() && dueAt < samples.back().dueAt + minGap) {
        samples.back().point = point;
        return;
    }
    samples.push_back(Sample{dueAt, point});
}

void CursorTrack::prune(double before)
{
    if (samples.size() < 2)
        return;
    const auto keepFrom = std::find_if(samples.begin(), samples.end() - 1,
                                       [before](const Sample& s) { return s.dueAt >= before; });
    samples.erase(samples.begin(), keepFrom);
}

}  // namespace qm
