#include "App/CaptureWatchdog.h"

#include <algorithm>

namespace qm {

CaptureWatchdog::Verdict CaptureWatchdog::tick(double now)
{
    const double silence = now - lastCallbackAt;
    if (!(silence >= timeout))
        return Verdict::fine();
    if (!(now - lastLoggedAt >= logInterval))
        return Verdict::stalledQuietly();
    lastLoggedAt = now;
    // Truncated toward zero; clamped so that an absurd silence cannot overflow.
    const double whole = std::clamp(silence, 0.0, double(std::numeric_limits<std::int32_t>::max()));
    return Verdict::stalled(std::int64_t(whole));
}

}  // namespace qm
