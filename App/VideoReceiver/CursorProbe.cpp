/*
 * Gathers cursor-probe samples on the viewer. position turns either a received normalized point or
 * a drawn arrow's layer coordinates into one normalized form. record stamps each sample with
 * milliseconds since the first recorded time and stops adding at capacity. take hands the batch
 * over while keeping that time origin.
 */
#include "App/VideoReceiver/CursorProbe.h"

#include <algorithm>
#include <cmath>

namespace qm {

bool CursorProbe::isOn()
{
    static const bool on = Collect::current().cursorProbe;
    return on;
}

std::optional<QPointF> ProbeBuffer::position(std::optional<QPointF> layerPoint, std::optional<QPointF> norm,
                                             std::optional<QRectF> fitted, double layerHeight)
{
    if (norm)
        return norm;
    // The negated comparisons also refuse NaN sizes, not just zero or negative ones.
    if (!layerPoint || !fitted || !(fitted->width() > 0) || !(fitted->height() > 0))
        return std::nullopt;
    // The inverse of placing the arrow on the fitted picture.
    return QPointF((layerPoint->x() - fitted->x()) / fitted->width(),
                   ((layerHeight - layerPoint->y()) - fitted->y()) / fitted->height());
}

void ProbeBuffer::record(const Collect& switches, bool drawn, std::optional<QPointF> position, double now,
                         std::optional<std::uint16_t> seq)
{
    if (!switches.cursorProbe || !position)
        return;
    if (!start_)
        start_ = now;  // even when this sample is then refused
    if (samples_.size() >= capacity)
        return;
    // Truncated to whole milliseconds and clamped into the 32-bit field; a time before start_
    // becomes 0.
    const double ms = std::clamp(std::trunc((now - *start_) * 1000), 0.0, 4294967295.0);
    samples_.push_back(Packet::ProbeSample{drawn, static_cast<std::uint32_t>(ms), position->x(), position->y(),
                                           seq.value_or(0)});
}

std::vector<Packet::ProbeSample> ProbeBuffer::take()
{
    return std::exchange(samples_, {});
}

void ProbeBuffer::reset()
{
    samples_.clear();
    start_.reset();
}

}  // namespace qm
