#pragma once
// When a frame that may be shown is shown: maps the host's send clock onto local uptime with a
// fixed playout delay, re-anchors when the mapping goes wrong, and drops late frames unless the
// screen has starved. A plain value; the receiver holds it and acts on each verdict.

#include <limits>
#include <optional>

namespace qm {

struct Pacer {
    // Show the frame `after` seconds from now, show it at once although late, or drop it.
    struct Verdict {
        enum class Kind { show, showNow, drop };
        Kind kind = Kind::show;
        double after = 0;  // seconds; only for `show`

        static Verdict show(double after) { return {Kind::show, after}; }
        static Verdict showNow() { return {Kind::showNow, 0}; }
        static Verdict drop() { return {Kind::drop, 0}; }
        bool operator==(const Verdict&) const = default;
    };

    struct Admission {
        Verdict verdict;
        double lateness = 0;  // seconds behind the frame's anchored slot, against the anchor in force
    };

    // A remote (host send) time and the local uptime it was mapped to.
    struct Anchor {
        double remote = 0;
        double local = 0;
    };

    double hold = 0.12;         // playout delay added to the anchored mapping
    double starvedAfter = 0.3;  // a late frame is shown anyway when nothing was due this long
    double floorAfter = 2.0;    // continuous lateness this long re-anchors at the higher delay
    double brokenAfter = 30;    // lateness beyond this (or below zero) re-anchors at once

    std::optional<Anchor> anchor;
    double lastShown = -std::numeric_limits<double>::infinity();
    std::optional<double> lateSince;

    // `remote` is the frame's sentMs / 1000, `now` this machine's uptime, both in seconds.
    Admission admit(double remote, double now);

private:
    Verdict reanchor(double remote, double now);
};

}  // namespace qm
