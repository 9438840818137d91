/*
 * Turns one report into messages in sending order, with the probe samples cut into slices of at
 * most probeCap each; with a cap of 64, 150 samples give slices of 64, 64 and 22.
 */
#include "App/Views/WatchView/ViewerReport.h"

#include "App/Packet/Packet.h"

#include <algorithm>
#include <span>

namespace qm {

std::vector<QByteArray> reportMessages(const ViewerReport& report)
{
    // Telemetry is always sent first, even when there are no flights or probes.
    std::vector<QByteArray> messages{Packet::encodeTelemetry(report.arrivals.telemetry())};
    if (!report.flights.empty())
        messages.push_back(Packet::encodeFlight(report.flights));
    const std::span<const Packet::ProbeSample> probes(report.probes);
    for (std::size_t first = 0; first < probes.size(); first += Packet::probeCap)
        messages.push_back(Packet::encodeProbe(probes.subspan(first, std::min(Packet::probeCap, probes.size() - first))));
    return messages;
}

}  // namespace qm
