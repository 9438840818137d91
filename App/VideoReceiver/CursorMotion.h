#pragma once
// The remote pointer's playout buffer: maps the host's millisecond clock onto local uptime with
// an adaptive delay that follows the arrival jitter, and interpolates between buffered points.
// A plain value owned by the receiver on the GUI thread; the time is passed in.

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

struct CursorTrack {
    struct Sample {
        double dueAt = 0;  // local uptime
        QPointF point;     // normalized, origin top left
        bool operator==(const Sample&) const = default;
    };

    double minHold = 0.05;   // bounds of the playout delay
    double maxHold = 0.16;
    double ease = 0.0008;    // decay of the jitter estimate per arrival
    double spread = 0;       // how much later than the fastest arrival samples have come
    double slipPerArrival = 0.001;  // how far the offset may move later per arrival
    double brokenAfter = 30;        // x 60: the host time span one mapping may cover
    double keepBehind = 0.5;        // how long samples stay after their due time
    // Samples due closer together than this are one: the newer point takes the newest sample's
    // place. No display shows more than one position a frame, and due times never run ahead of
    // arrivals however fast they come, so the list holds at most about
    // (keepBehind + maxHold) / minGap samples.
    double minGap = 0.004;

    std::vector<Sample> samples;   // due times rising by at least `minGap`
    std::optional<std::uint32_t> origin;  // the host time stamp the mapping counts from
    std::optional<double> offset;         // local time of `origin` on the fastest path seen

    // One pointer position sent at host time `sentMs`, arrived at local uptime `now`.
    void arrived(std::uint32_t sentMs, QPointF point, double now);

    // The normalized point to show at `now`; none when nothing is buffered.
    std::optional<QPointF> position(double now);

    // Forgets the buffered samples and the mapping; the jitter estimate stays.
    void forget();

private:
    void insert(double dueAt, QPointF point);
    void prune(double before);
};

}  // namespace qm
