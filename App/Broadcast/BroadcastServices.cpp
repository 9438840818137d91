// The coordinator's seams filled from the process-wide services, for the application.

#include "App/Broadcast/Broadcast.h"
#include "App/FlightRecorder/FlightRecorder.h"
#include "App/FlightUpload.h"
#include "App/Marks/MarkBoard.h"
#include "App/Marks/MarkStore.h"
#include "Platform/Reporting/UsageLog.h"

namespace qm {

// Fills only the seams still empty, so a dependency set beforehand is kept. Each filled seam looks
// up its shared instance when it is called, not when it is filled.
void Broadcast::useSharedServices(Dependencies& deps)
{
    if (!deps.forgetSlot)
        deps.forgetSlot = [](std::uint8_t slot) { MarkStore::shared().forget(slot); };
    if (!deps.clearMarks)
        deps.clearMarks = [] { MarkStore::shared().clearAll(); };
    if (!deps.applyMark)
        deps.applyMark = [](std::uint32_t display, std::uint8_t slot, Packet::Mark kind, double x, double y) {
            MarkStore& store = MarkStore::shared();
            // The board for the display is looked up on each call. `bump` runs on the store after
            // every applied mark.
            store.board(display)->apply(slot, kind, x, y);
            store.bump();
        };
    if (!deps.flightRows)
        deps.flightRows = [](const QString& kind, const FlightColumns& columns) {
            FlightRecorder::shared().write(kind, columns);
        };
    if (!deps.flushUpload)
        deps.flushUpload = [] { FlightUpload::shared().flushNow(); };
    if (!deps.recordUsage)
        deps.recordUsage = [](const QString& name, const QVariantMap& params) {
            reporting::UsageLog::shared().record(name, params);
        };
}

}  // namespace qm
