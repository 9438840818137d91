// Quillimarch: shares this computer's screens with devices in the same room.

#include "App/Collect.h"
#include "App/DeviceName.h"
#include "App/Launch.h"
#include "App/Release.h"
#include "App/Session/SessionDiscovery.h"
#include "App/Usage.h"
#include "Platform/Files/AppFolder.h"
#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString describe(const std::optional<QString>& value) { return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("(not set)"); }

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillimarch"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillimarch"));
    QCoreApplication app(argc, argv);

    if (auto folder = qm::files::applicationFolder()) {
        qm::reporting::CrashReporter::shared().configure(*folder + QStringLiteral("/crashes"));
        qm::reporting::UsageLog::shared().configure(*folder + QStringLiteral("/usage.jsonl"));
    }
    qm::Usage::applyAtStartup();
    qm::useDnsSdDiscovery();

    QTextStream out(stdout);
    out << "Quillimarch " << qm::Release::version() << " (build " << qm::Release::build() << ")\n";
    out << "display name: " << qm::DeviceName::current() << "\n";
    out << "launch options:\n";
    out << "  QV_NAME  " << describe(qm::Launch::value(QStringLiteral("QV_NAME"), QStringLiteral("QVName"))) << "\n";
    out << "  QV_START " << describe(qm::Launch::value(QStringLiteral("QV_START"), QStringLiteral("QVStart"))) << "\n";
    out << "  QV_JOIN  " << describe(qm::Launch::value(QStringLiteral("QV_JOIN"), QStringLiteral("QVJoin"))) << "\n";
    const qm::Collect& collect = qm::Collect::current();
    out << "collection switches: log " << onOff(collect.log) << ", frames " << onOff(collect.frames)
        << ", flight file " << onOff(collect.flightFile) << ", flight upload " << onOff(collect.flightUpload)
        << ", viewer frames " << onOff(collect.viewerFrames) << ", cursor probe " << onOff(collect.cursorProbe) << "\n";
    out << "usage reporting: " << onOff(qm::Usage::isOn()) << "\n";
    return 0;
}
