/*
 * Counts video arrivals under one mutex: arrived adds to the cumulative frame and byte totals and
 * appends each gap to a window of the newest 120. report copies, sorts and empties that window to
 * get its 95th-percentile and largest gap. reset clears every figure, including the previous
 * arrival time.
 */
#include "App/VideoReceiver/ArrivalLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qm {

namespace {

// Milliseconds rounded to the nearest integer, halves away from zero.
std::int64_t roundedMs(double seconds)
{
    return static_cast<std::int64_t>(std::round(seconds * 1000));
}

}  // namespace

std::optional<double> ArrivalLog::arrived(std::int64_t bytes, double now)
{
    std::lock_guard guard(lock_);
    ++frames_;
    bytes_ += bytes;
    std::optional<double> gap;
    if (lastArrival_) {
        gap = now - *lastArrival_;
        gaps_.push_back(*gap);
        // Oldest gaps leave first, so the window holds the newest 120.
        while (gaps_.size() > maxGaps)
            gaps_.pop_front();
    }
    lastArrival_ = now;
    return gap;
}

ArrivalLog::Report ArrivalLog::report()
{
    std::lock_guard guard(lock_);
    std::vector<double> sorted(gaps_.begin(), gaps_.end());
    gaps_.clear();
    std::sort(sorted.begin(), sorted.end());

    Report report;
    report.frames = frames_;
    report.kilobytes = bytes_ / 1024;
    report.count = static_cast<std::int64_t>(sorted.size());
    if (!sorted.empty()) {
        // The index truncates. With 120 gaps, 119 × 0.95 = 113.05 gives index 113; with one gap it
        // is index 0, so p95 equals max.
        const auto index = static_cast<std::size_t>(static_cast<double>(sorted.size() - 1) * 0.95);
        report.p95GapMs = roundedMs(sorted[index]);
        report.maxGapMs = roundedMs(sorted.back());
    }
    report.skipped = skipped_;
    report.gapDropped = gapDropped_;
    return report;
}

void ArrivalLog::reset()
{
    std::lock_guard guard(lock_);
    frames_ = 0;
    bytes_ = 0;
    skipped_ = 0;
    gapDropped_ = 0;
    lastArrival_.reset();
    gaps_.clear();
}

void ArrivalLog::noteSkipped()
{
    std::lock_guard guard(lock_);
    ++skipped_;
}

void ArrivalLog::noteGapDropped(std::int64_t count)
{
    std::lock_guard guard(lock_);
    gapDropped_ += count;
}

}  // namespace qm
