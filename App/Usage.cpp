/*
 * Keeps the usage-reporting consent in QSettings under one key and pushes it to the shared usage
 * log and crash reporter, both when the user changes it and once at start-up.
 */
#include "App/Usage.h"

#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Settings/Settings.h"
#include "Platform/Settings/StoredSetting.h"

#include <QSettings>

namespace qm::Usage {

namespace {
const QString kKey = QStringLiteral("QuillimarchUsageReporting");
}

bool isOn()
{
    const QSettings settings;
    return settings::storedBool(settings, kKey).value_or(true);
}

void setIsOn(bool on)
{
    QSettings settings;
    settings.setValue(kKey, on);
    // Written out at once, so the choice is on disk before anything reacts to it.
    settings.sync();
    StoredSetting::announce(kKey);  // windows that show the switch follow
    reporting::UsageLog::shared().setCollecting(on);
    reporting::CrashReporter::shared().setCollecting(on);
}

void applyAtStartup()
{
    const bool on = isOn();
    reporting::UsageLog::shared().setCollecting(on);
    reporting::CrashReporter::shared().setCollecting(on);
}

}  // namespace qm::Usage
