// The viewer's once-a-second report to the host: taken from the receiver on the GUI thread,
// sent from the screen's own queue, so a slow link never stalls the interface.

#include "App/VideoReceiver/VideoReceiver.h"
#include "App/Views/WatchView/ViewerReport.h"
#include "App/Views/WatchView/WatchView.h"
#include "Platform/Async/SerialQueue.h"

namespace qm {

void WatchView::startReports()
{
    reports_ = std::make_unique<SerialQueue>(QStringLiteral("viewer.reports"), clock_);
    reportTimer_ = std::make_unique<RepeatingTimer>(clock_, this, reportEvery, [this] { reportOnce(); });
}

void WatchView::reportOnce()
{
    // Not watching: nothing is taken, so the receiver keeps what it has.
    if (!isWatching())
        return;
    ViewerReport report;
    report.arrivals = receiver_->report();
    report.flights = receiver_->takeFlightRecords();
    if (cursorProbeOn_())
        report.probes = receiver_->takeProbeSamples();
    reports_->async([sender = session_->sender(), host = *session_->watching(), report = std::move(report)] {
        for (const QByteArray& message : reportMessages(report))
            sender->send(message, {host}, Session::SendMode::reliable);
    });
}

}  // namespace qm
