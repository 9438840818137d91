// The real host behind the host screen: the only place the screen meets the machine's wiring.

#include "App/Composition/HostWiring.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/Marks/MarkStore.h"
#include "App/QuillimarchApp/PreviewWindows.h"
#include "App/ScreenCapture/ScreenCapture.h"
#include "App/Session/Session.h"
#include "App/Views/ShareView/NeedsWindow.h"
#include "App/Views/ShareView/ShareHost.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Screen/DisplayMover/X11DisplayMover.h"
#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"
#include "Platform/Screen/X11FrameSource.h"

#include <QCoreApplication>
#include <QProcess>

namespace qm {

ShareHost makeShareHost(Session& session)
{
    // One wiring per call, handed to `keepAlive`. Every lambda below that uses `w` or `source`
    // reaches into this wiring, so they are valid only while some copy of `keepAlive` still holds
    // it.
    auto wiring = std::make_shared<HostWiring>(session);
    HostWiring* w = wiring.get();
    // A reference into the wiring; the display, bounds and label lambdas capture it by reference
    // under the same lifetime rule.
    X11FrameSource& source = w->frameSource();

    ShareHost host;
    host.broadcast = w->broadcast();
    host.routePackets = [w] { w->routePackets(); };
    // The stop holds the coordinator itself across its awaits.
    host.stop = [w] { return w->stop(); };
    host.displays = [&source] { return ScreenCapture::displays(source); };
    host.bounds = [&source](std::uint32_t display) { return source.bounds(display); };
    host.labels = [&source] { return source.labels(); };
    // Runs the screen-recording check on every call, so the answer reflects the current state.
    host.mayCapture = [] { return permissions::screenRecording().met; };
    host.askToCapture = [] {};  // nothing to ask for: the session either allows it or not
    host.mover = &X11DisplayMover::shared();
    host.virtualDisplays = X11VirtualDisplays::shared();
    host.clearMarks = [](std::uint32_t display) { MarkStore::shared().clear(display); };
    host.openPreview = [](std::uint32_t display) { PreviewWindows::shared().open(display); };
    host.recordUsage = [](const QString& name, const QVariantMap& parameters) {
        reporting::UsageLog::shared().record(name, parameters);
    };
    host.tickDiagnostics = [] { Diagnostics::shared().tick(); };
    host.diagnostics = &Diagnostics::shared();
    // Runs both checks afresh each time, so reopening shows their current results.
    host.showNeeds = [] { NeedsWindow::open({permissions::screenRecording(), permissions::accessibility()}); };
    // Starts a detached copy of this executable with the same arguments minus the program path. It
    // returns QProcess's error text when that fails and nullopt when it starts; it does not end
    // this process.
    host.relaunch = []() -> std::optional<QString> {
        QProcess next;
        next.setProgram(QCoreApplication::applicationFilePath());
        next.setArguments(QCoreApplication::arguments().mid(1));
        if (!next.startDetached())
            return next.errorString();
        return std::nullopt;
    };
    // Queued, so the quit happens from the event loop after the current handler has returned.
    host.quit = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); };
    host.clock = &Clock::system();
    host.keepAlive = wiring;
    return host;
}

}  // namespace qm
