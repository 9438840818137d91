#pragma once
// One of the viewer's once-a-second reports to the host, taken from the receiver on the GUI
// thread, and the messages it becomes: the telemetry, the flight records (one message keeps
// the newest 48) and the probe samples in chunks of 64 (one message carries at most 64).

#include "App/Packet/PacketTypes.h"
#include "App/VideoReceiver/ArrivalLog.h"

#include <QByteArray>

#include <vector>

namespace qm {

struct ViewerReport {
    ArrivalLog::Report arrivals;
    std::vector<Packet::FlightRecord> flights;
    std::vector<Packet::ProbeSample> probes;
};

// In sending order: telemetry; a flight message when there are records; one probe message per
// 64 samples, in their order, the last one shorter.
std::vector<QByteArray> reportMessages(const ViewerReport& report);

}  // namespace qm
