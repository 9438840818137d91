/*
 * Appends usage events as one JSON line each to a file, only while collecting is on and a path is
 * set. One mutex guards the path, the flag and the writes, so calls from any thread are
 * serialized. Each record() opens, appends to and closes the file, holding nothing open between
 * events.
 */
#include "Platform/Reporting/UsageLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm::reporting {

UsageLog& UsageLog::shared()
{
    static UsageLog log;
    return log;
}

void UsageLog::configure(const QString& filePath)
{
    std::lock_guard guard(lock_);
    filePath_ = filePath;
}

QString UsageLog::filePath() const
{
    std::lock_guard guard(lock_);
    return filePath_;
}

void UsageLog::setCollecting(bool on)
{
    std::lock_guard guard(lock_);
    collecting_ = on;
}

bool UsageLog::isCollecting() const
{
    std::lock_guard guard(lock_);
    return collecting_;
}

void UsageLog::record(const QString& name, const QVariantMap& params)
{
    // The lock is held through the write, so lines from threads recording at once never
    // interleave.
    std::lock_guard guard(lock_);
    if (!collecting_ || filePath_.isEmpty())
        return;
    QJsonObject event;
    // Each line looks like {"time":"…Z","name":…,"params":{…}}, with the time in UTC to the
    // millisecond.
    event.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event.insert(QStringLiteral("name"), name);
    event.insert(QStringLiteral("params"), QJsonObject::fromVariantMap(params));
    // Called on every event, so a folder removed after the last write is made again.
    QDir().mkpath(QFileInfo(filePath_).path());
    QFile file(filePath_);
    // One short line appended per event; a failed write loses only that event.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

}  // namespace qm::reporting
