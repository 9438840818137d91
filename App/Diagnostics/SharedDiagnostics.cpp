// The process-wide diagnostics services and how they are wired to each other. Each is created
// on first use and lives until the process ends; none is destroyed by a static destructor.
// The hub hands its rows to the recorder, the recorder to the uploader, and both log through
// the hub; each link looks the other service up only when it is used.

#include "App/DeviceName.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/FlightRecorder/FlightRecorder.h"
#include "App/FlightUpload.h"
#include "Platform/Files/AppFolder.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace qm {

namespace {

void logToHub(diagnostics::Category category, const QString& subject, const QString& detail)
{
    Diagnostics::shared().log(category, subject, detail);
}

std::atomic<FlightRecorder*> sharedRecorder{nullptr};
std::atomic<FlightUpload*> sharedUpload{nullptr};

}  // namespace

Diagnostics& Diagnostics::shared()
{
    static Diagnostics* const instance = [] {
        auto* hub = new Diagnostics(Collect::current(), Clock::system(),
                                    [](const QString& kind, const FlightColumns& columns) {
                                        FlightRecorder::shared().write(kind, columns);
                                    });
        // The first user may be any thread; the published lists belong to the GUI thread.
        if (auto* app = QCoreApplication::instance(); app && hub->thread() != app->thread())
            hub->moveToThread(app->thread());
        return hub;
    }();
    return *instance;
}

FlightRecorder& FlightRecorder::shared()
{
    static FlightRecorder* const instance = [] {
        std::optional<QString> folder;
        if (auto support = files::applicationFolder())
            folder = *support + QStringLiteral("/flight");
        auto* recorder = new FlightRecorder(Collect::current(), Clock::system(), folder, logToHub,
                                            [](const FlightRow& row) { FlightUpload::shared().row(row); });
        sharedRecorder.store(recorder);
        return recorder;
    }();
    return *instance;
}

void FlightRecorder::shutdownShared()
{
    if (auto* recorder = sharedRecorder.load())
        recorder->shutdown();
}

FlightUpload& FlightUpload::shared()
{
    static FlightUpload* const instance = [] {
        auto* upload = new FlightUpload(qEnvironmentVariable("QV_SUPABASE_URL"), qEnvironmentVariable("QV_SUPABASE_KEY"),
                                        DeviceName::current(), Clock::system(), logToHub);
        sharedUpload.store(upload);
        return upload;
    }();
    return *instance;
}

void FlightUpload::shutdownShared()
{
    if (auto* upload = sharedUpload.load())
        upload->shutdown();
}

}  // namespace qm
