/*
 * Drives the overlay's border opacity from a repeating timer: start records the start time and
 * creates the timer. Each tick maps elapsed time over the duration onto a piecewise-linear key
 * curve. stop, reached on completion, restart or request, drops the timer and hides the border.
 */
#include "App/VideoReceiver/IdentifyFlash.h"

#include "Platform/Async/SerialQueue.h"

#include <array>

namespace qm {

namespace {

// Opacity at each key time of the flash.
constexpr std::array<double, 7> kKeyTimes{0, 0.08, 0.25, 0.42, 0.58, 0.75, 1};
constexpr std::array<double, 7> kKeyValues{0, 1, 0.15, 1, 0.15, 1, 0};
constexpr double kFrameInterval = 0.016;  // the display link's period

// The border's opacity `progress` (0 to 1) of the way through the flash.
double opacity(double progress)
{
    // Interpolates within the first segment that ends at or after progress: at 0.5, segment
    // 0.42–0.58 gives f = 0.5 and opacity 1 + (0.15 − 1) × 0.5 = 0.575.
    for (std::size_t i = 1; i < kKeyTimes.size(); ++i) {
        if (progress <= kKeyTimes[i]) {
            const double span = kKeyTimes[i] - kKeyTimes[i - 1];
            const double f = (progress - kKeyTimes[i - 1]) / span;
            return kKeyValues[i - 1] + (kKeyValues[i] - kKeyValues[i - 1]) * f;
        }
    }
    return 0;
}

}  // namespace

IdentifyFlash::IdentifyFlash(Clock& clock, QObject* context, VideoReceiverOverlay& overlay)
    : clock_(clock), context_(context), overlay_(overlay)
{
}

IdentifyFlash::~IdentifyFlash() = default;

void IdentifyFlash::start()
{
    stop();
    startedAt_ = clock_.uptime();
    timer_ = std::make_unique<RepeatingTimer>(clock_, context_, kFrameInterval, [this] { tick(); });
}

void IdentifyFlash::tick()
{
    const double progress = (clock_.uptime() - startedAt_) / duration;
    if (progress >= 1) {
        stop();
        return;
    }
    overlay_.setBorderOpacity(opacity(progress));
}

void IdentifyFlash::stop()
{
    timer_.reset();
    overlay_.setBorderOpacity(0);
}

}  // namespace qm
