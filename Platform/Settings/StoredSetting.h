#pragma once
// A stored setting that views bind to: its value is read from QSettings, and a change made
// through any StoredSetting of the same key reaches every one of them, so each reader redraws.
// A write that stores the value already there signals nothing. GUI thread only.
//
//     StoredBool hasOnboarded(QStringLiteral("HasOnboarded"), false);
//     connect(&hasOnboarded, &StoredSetting::changed, this, [&] { ... hasOnboarded.value() ... });

#include <QObject>
#include <QString>

namespace qm {

class StoredSetting : public QObject {
    Q_OBJECT
public:
    const QString& key() const { return key_; }

    // Tells every StoredSetting of `key` that the stored value may have changed (for writers that
    // store through QSettings themselves).
    static void announce(const QString& key);

signals:
    // The stored value changed.
    void changed();

protected:
    StoredSetting(QString key, QObject* parent);
    // Reads the stored value again; true when it differs from the one held.
    virtual bool reload() = 0;

private:
    QString key_;
};

// A boolean setting; `fallback` when nothing (or no boolean) is stored.
class StoredBool : public StoredSetting {
public:
    StoredBool(QString key, bool fallback, QObject* parent = nullptr);
    bool value() const { return value_; }
    void setValue(bool value);

protected:
    bool reload() override;

private:
    bool read() const;
    bool fallback_;
    bool value_;
};

// A text setting; `fallback` when nothing (or no text) is stored.
class StoredString : public StoredSetting {
public:
    StoredString(QString key, QString fallback, QObject* parent = nullptr);
    const QString& value() const { return value_; }
    void setValue(const QString& value);

protected:
    bool reload() override;

private:
    QString read() const;
    QString fallback_;
    QString value_;
};

}  // namespace qm
