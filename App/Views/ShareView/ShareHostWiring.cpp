// The real host behind the host screen: the only place the screen meets the machine's wiring.

#include "App/Broadcast/CursorPump.h"
#include "App/Control/Control.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/Packet/Packet.h"
#include "App/ScreenCapture/ScreenCapture.h"
#include "App/Session/Session.h"
#include "App/Views/ShareView/NeedsWindow.h"
#include "App/Views/ShareView/ShareHost.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Screen/X11FrameSource.h"

#include <QCoreApplication>
#include <QProcess>

namespace qm {

namespace {

// Until the arrangement can be rewritten, a drop leaves the displays where they are.
class StillDisplays final : public DisplayMover {
public:
    void move(std::uint32_t, QPoint) override {}
};

}  // namespace

ShareHost makeShareHost(Session& session)
{
    X11FrameSource& source = X11FrameSource::shared();
    Diagnostics& diagnostics = Diagnostics::shared();
    std::shared_ptr<Session::Sender> sender = session.sender();

    Broadcast::Dependencies deps;
    deps.send = [sender](const QByteArray& blob, const QList<PeerId>& to, net::SendMode mode) { sender->send(blob, to, mode); };
    deps.makeCapture = screenCaptureFactory(source, Clock::system(), diagnostics);
    deps.listDisplays = screenDisplayLister(source);
    deps.input = Control::forX11({}, &diagnostics);
    deps.makeCursorPump = CursorPump::x11Factory();
    deps.diagnostics = &diagnostics;
    Broadcast::useSharedServices(deps);

    ShareHost host;
    host.broadcast = Broadcast::create(std::move(deps));
    std::weak_ptr<Broadcast> weak = host.broadcast;
    host.routePackets = [&session, weak] {
        session.setOnPacket([weak](const PeerId& peer, const QByteArray& blob) {
            if (std::shared_ptr<Broadcast> broadcast = weak.lock())
                broadcast->receive(blob, peer);
        });
    };
    // Broadcast::stop holds the coordinator for as long as it runs.
    host.stop = [broadcast = host.broadcast] { return broadcast->stop(); };
    host.identify = [weak, sender](std::uint32_t display) {
        std::shared_ptr<Broadcast> broadcast = weak.lock();
        if (!broadcast)
            return;
        const QList<PeerId> viewers = broadcast->viewers(display);
        if (!viewers.isEmpty())
            sender->send(Packet::identifyMessage(), viewers, net::SendMode::reliable);
    };
    host.displays = [&source] { return ScreenCapture::displays(source); };
    host.bounds = [&source](std::uint32_t display) { return source.bounds(display); };
    host.labels = [&source] { return source.labels(); };
    host.mayCapture = [] { return permissions::screenRecording().met; };
    host.askToCapture = [] {};  // nothing to ask for: the session either allows it or not
    host.mover = std::make_shared<StillDisplays>();
    host.recordUsage = [](const QString& name, const QVariantMap& parameters) {
        reporting::UsageLog::shared().record(name, parameters);
    };
    host.tickDiagnostics = [&diagnostics] { diagnostics.tick(); };
    host.showNeeds = [] { NeedsWindow::open({permissions::screenRecording(), permissions::accessibility()}); };
    host.relaunch = []() -> std::optional<QString> {
        QProcess next;
        next.setProgram(QCoreApplication::applicationFilePath());
        next.setArguments(QCoreApplication::arguments().mid(1));
        if (!next.startDetached())
            return next.errorString();
        return std::nullopt;
    };
    host.quit = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); };
    host.clock = &Clock::system();
    return host;
}

}  // namespace qm
