/*
 * Maps host send times onto local uptime through one anchor. A frame within hold of its mapped
 * time waits out the rest; later frames drop unless starved. Negative, excessive or lasting
 * lateness re-anchors.
 */
#include "App/VideoReceiver/Pacer.h"

namespace qm {

Pacer::Verdict Pacer::reanchor(double remote, double now)
{
    anchor = Anchor{remote, now};
    lateSince.reset();
    lastShown = now + hold;
    return Verdict::show(hold);
}

Pacer::Admission Pacer::admit(double remote, double now)
{
    if (!anchor)
        return {reanchor(remote, now), 0};

    // With anchor {10, 100}, remote 10.5 and now 100.6, this gives 100.6 − 100.5 = 0.1 s late.
    const double lateness = now - (remote - anchor->remote + anchor->local);

    if (lateness < 0 || lateness > brokenAfter)
        return {reanchor(remote, now), lateness};

    if (lateness <= hold) {
        lateSince.reset();
        lastShown = now + (hold - lateness);
        return {Verdict::show(hold - lateness), lateness};
    }

    if (!lateSince)
        lateSince = now;
    if (now - *lateSince >= floorAfter)
        return {reanchor(remote, now), lateness};

    if (now - lastShown >= starvedAfter) {
        lastShown = now;
        return {Verdict::showNow(), lateness};
    }
    return {Verdict::drop(), lateness};
}

}  // namespace qm
