/*
 * Works out the diagnostic switches in layers: defaults all off, then the collection file's JSON,
 * then launch options read through a `FlagReader`. `applying` and `load` walk the `kFields` table
 * of member pointers, so adding a row adds a switch everywhere. `load` is the pure core. `current`
 * runs it once with the real file, `Launch::flag` and stdout, and keeps the result.
 */
#include "App/Collect.h"

#include "App/Launch.h"
#include "Platform/Files/AppFolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdio>

namespace qm {

namespace {

// A value counts as a boolean when it is JSON true/false or the number 1 or 0.
std::optional<bool> jsonBoolean(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    // Only exactly 1 or 0 qualify; a value such as 2 or 0.5 gives nothing, and the key is then
    // ignored.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 1.0)
            return true;
        if (number == 0.0)
            return false;
    }
    return std::nullopt;
}

struct Field {
    bool Collect::*member;
    const char* fileKey;
    const char* environment;
    const char* userDefault;
};

constexpr Field kFields[] = {
    {&Collect::log, "log", "QV_COLLECT_LOG", "QVCollectLog"},
    {&Collect::frames, "frames", "QV_COLLECT_FRAMES", "QVCollectFrames"},
    {&Collect::flightFile, "flightFile", "QV_COLLECT_FLIGHT_FILE", "QVCollectFlightFile"},
    {&Collect::flightUpload, "flightUpload", "QV_COLLECT_FLIGHT_UPLOAD", "QVCollectFlightUpload"},
    {&Collect::viewerFrames, "viewerFrames", "QV_COLLECT_VIEWER_FRAMES", "QVCollectViewerFrames"},
    {&Collect::cursorProbe, "cursorProbe", "QV_CURSOR_PROBE", "QVCursorProbe"},
};

}  // namespace

std::optional<QString> Collect::filePath()
{
    auto folder = files::applicationFolder();
    if (!folder)
        return std::nullopt;
    return *folder + QStringLiteral("/collect.json");
}

Collect Collect::applying(const QJsonObject& object) const
{
    // `enabled` false returns the all-off defaults and ignores every other key. An absent, true or
    // non-boolean `enabled` goes on to the per-switch keys.
    if (auto enabled = object.contains(QStringLiteral("enabled"))
                           ? jsonBoolean(object.value(QStringLiteral("enabled")))
                           : std::nullopt;
        enabled && !*enabled)
        return Collect{};
    Collect result = *this;
    for (const Field& field : kFields) {
        const QString key = QString::fromLatin1(field.fileKey);
        if (!object.contains(key))
            continue;
        // A key whose value is not a boolean leaves the earlier value in place.
        if (auto value = jsonBoolean(object.value(key)))
            result.*field.member = *value;
    }
    return result;
}

Collect Collect::load(const std::optional<QByteArray>& fileBytes, const QString& path, const FlagReader& flag,
                      const std::function<void(const QString&)>& printLine)
{
    Collect result;
    if (fileBytes) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*fileBytes, &error);
        // After the invalid-JSON message the result stays at the defaults, but launch options
        // below still apply.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            printLine(QStringLiteral("Quillimarch: ") + path + QStringLiteral(" is not valid JSON; ignoring it"));
        else
            result = result.applying(document.object());
    }
    // The first five switches: a set launch option replaces the file's value.
    for (const Field& field : kFields) {
        // `cursorProbe` is skipped here and handled after the loop, where an option may only turn
        // it on.
        if (field.member == &Collect::cursorProbe)
            continue;
        if (auto value = flag(QString::fromLatin1(field.environment), QString::fromLatin1(field.userDefault)))
            result.*field.member = *value;
    }
    // The probe option can turn the probe on but never off.
    if (auto probe = flag(QStringLiteral("QV_CURSOR_PROBE"), QStringLiteral("QVCursorProbe")))
        result.cursorProbe = *probe || result.cursorProbe;
    return result;
}

const Collect& Collect::current()
{
    // A function-local static is initialised once, and concurrent first readers wait for it.
    static const Collect switches = [] {
        // With no folder or an unopenable file the bytes stay absent, so `load` prints nothing;
        // only unparsable content prints a message.
        const auto path = filePath();
        std::optional<QByteArray> bytes;
        if (path) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        return load(bytes, path.value_or(QString()), &Launch::flag, [](const QString& line) {
            // The line is flushed at once so it appears even when stdout is buffered.
            std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
            std::fflush(stdout);
        });
    }();
    return switches;
}

}  // namespace qm
