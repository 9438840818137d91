#pragma once
// The cursor-latency probe on the viewer: samples of the remote pointer as received and as
// drawn, kept while the probe is on and sent to the host once a second.

#include "App/Collect.h"
#include "App/Packet/PacketTypes.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

namespace CursorProbe {

// The probe switch of this run, taken once on first use; it never changes afterwards.
bool isOn();

}  // namespace CursorProbe

// The viewer's probe samples, at most 512 until the owner takes them; times count in
// milliseconds from the first sample after the last reset. GUI thread only.
class ProbeBuffer final {
public:
    static constexpr std::size_t capacity = 512;

    // Where a sample lies in normalized coordinates: `norm` when given (a received position),
    // else `layerPoint` (bottom-left layer coordinates of the drawn arrow) mapped back through
    // the fitted picture `fitted` in a layer of height `layerHeight`. None without a picture.
    static std::optional<QPointF> position(std::optional<QPointF> layerPoint, std::optional<QPointF> norm,
                                           std::optional<QRectF> fitted, double layerHeight);

    // Adds a sample at uptime `now` when the probe switch is on; `position` none adds nothing.
    // `seq` is the newest accepted pointer message sequence, if any.
    void record(const Collect& switches, bool drawn, std::optional<QPointF> position, double now,
                std::optional<std::uint16_t> seq);

    // Hands over the collected samples; the time origin stays.
    std::vector<Packet::ProbeSample> take();
    // Empties the buffer and forgets the time origin.
    void reset();

    std::size_t size() const { return samples_.size(); }

private:
    std::vector<Packet::ProbeSample> samples_;
    std::optional<double> start_;  // uptime of the first sample after the last reset
};

}  // namespace qm
