/*
 * Writes go through QSettings and then through one process-wide Announcer. Each StoredSetting
 * listens to it, rereads its own key when that key is announced, and signals `changed` only when
 * the reread value differs from the one it holds. A setting never keeps what was written: it reads
 * it back.
 */
#include "Platform/Settings/StoredSetting.h"

#include "Platform/Settings/Settings.h"

#include <QSettings>

namespace qm {

namespace {

// Carries "this key was written" to every StoredSetting of the process.
class Announcer : public QObject {
    Q_OBJECT
public:
    static Announcer& shared()
    {
        static Announcer* instance = new Announcer;  // never destroyed: settings may outlive statics
        return *instance;
    }

signals:
    void written(const QString& key);
};

}  // namespace

void StoredSetting::announce(const QString& key) { emit Announcer::shared().written(key); }

StoredSetting::StoredSetting(QString key, QObject* parent) : QObject(parent), key_(std::move(key))
{
    // The context object is `this`, so the connection ends when the setting is destroyed.
    connect(&Announcer::shared(), &Announcer::written, this, [this](const QString& written) {
        if (written == key_ && reload())
            emit changed();
    });
}

StoredBool::StoredBool(QString key, bool fallback, QObject* parent)
    : StoredSetting(std::move(key), parent), fallback_(fallback), value_(read())
{
}

bool StoredBool::read() const
{
    const QSettings settings;
    return settings::storedBool(settings, key()).value_or(fallback_);
}

bool StoredBool::reload()
{
    const bool now = read();
    if (now == value_)
        return false;
    value_ = now;
    return true;
}

void StoredBool::setValue(bool value)
{
    {
        // The QSettings is closed before the announcement, so the write is done by the time the
        // listeners reread.
        QSettings settings;
        settings.setValue(key(), value);
    }
    announce(key());
}

StoredString::StoredString(QString key, QString fallback, QObject* parent)
    : StoredSetting(std::move(key), parent), fallback_(std::move(fallback)), value_(read())
{
}

QString StoredString::read() const
{
    const QSettings settings;
    return settings::storedString(settings, key()).value_or(fallback_);
}

bool StoredString::reload()
{
    QString now = read();
    if (now == value_)
        return false;
    value_ = std::move(now);
    return true;
}

void StoredString::setValue(const QString& value)
{
    {
        QSettings settings;
        settings.setValue(key(), value);
    }
    announce(key());
}

}  // namespace qm

#include "StoredSetting.moc"
