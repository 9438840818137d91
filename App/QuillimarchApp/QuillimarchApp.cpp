/*
 * Runs the process from start to end. `launch` configures reporting, then `run` prepares fonts,
 * discovery and the device key, shows the main window and blocks in the event loop. The loop ends
 * only through exit(), from quitRequested or a termination signal. Afterwards the query socket,
 * the preview windows and the main window are destroyed before the shared displays, recorder and
 * uploader shut down.
 */
#include "App/QuillimarchApp/QuillimarchApp.h"

#include "App/DesignSystem/Theme/Fonts.h"
#include "App/DeviceKey.h"
#include "App/DisplayPreview/PreviewWindow.h"
#include "App/FlightRecorder/FlightRecorder.h"
#include "App/FlightUpload.h"
#include "App/QuillimarchApp/MainWindow.h"
#include "App/QuillimarchApp/PreviewWindows.h"
#include "App/Views/SettingsView.h"
#include "App/QuillimarchApp/WidgetQuery.h"
#include "App/Session/SessionDiscovery.h"
#include "App/Usage.h"
#include "Platform/Appearance/Appearance.h"
#include "Platform/Files/AppFolder.h"
#include "Platform/Process/QuitSignals.h"
#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"

#include <QApplication>
#include <QTextStream>

#include <memory>

namespace qm {

void QuillimarchApp::launch(const QString& folder)
{
    // With no folder, reporting is left unconfigured, but the usage setting is still applied.
    if (!folder.isEmpty()) {
        reporting::CrashReporter::shared().configure(folder + QStringLiteral("/crashes"));
        reporting::UsageLog::shared().configure(folder + QStringLiteral("/usage.jsonl"));
    }
    Usage::applyAtStartup();
}

int QuillimarchApp::run()
{
    launch(files::applicationFolder().value_or(QString()));
    Fonts::load();
    useBodyAsApplicationFont();
    Appearance::shared();
    useDnsSdDiscovery();
    DeviceKey::startLoading();

    PreviewWindows::shared().setContentFactory(&PreviewWindow::content);
    auto window = std::make_unique<MainWindow>();
    QApplication::setQuitOnLastWindowClosed(false);
    // exit(), not quit(): quit() asks every window to close first, and the main window closes only here.
    QObject::connect(
        window.get(), &MainWindow::quitRequested, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // This object lives until run returns, so SIGTERM or SIGINT ends the loop the same way as Quit
    // for the whole of exec.
    QuitSignals quitOnSignal([] { QCoreApplication::exit(0); });

    QString queryError;
    std::unique_ptr<WidgetQuery> query = WidgetQuery::fromEnvironment(&queryError);
    // A null query with an empty error means the variable was unset, and that is not reported.
    if (!query && !queryError.isEmpty())
        QTextStream(stderr) << "quillimarch: no query socket: " << queryError << "\n";

    window->show();
    const int code = QApplication::exec();

    // The windows go first: the root view stops its session, the screens their work.
    query.reset();
    PreviewWindows::shared().closeAll();
    window.reset();
    X11VirtualDisplays::shutdownShared();
    FlightRecorder::shutdownShared();
    FlightUpload::shutdownShared();
    return code;
}

}  // namespace qm
