/*
 * Keeps presets as a compact JSON array under one `QSettings` key and reads it back all or
 * nothing, so one malformed preset makes the whole stored value unreadable. Reading for display
 * turns an unreadable value into an empty list sorted by name. Writes first move an unreadable
 * value aside under a fresh key, then replace and store the list, and return it re-read and
 * sorted.
 */
#include "App/VirtualDisplay/Preset.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

Q_LOGGING_CATEGORY(presetLog, "quillimarch.presets")

const QString kKey = QStringLiteral("ExtensionPresets");
const QString kAside = QStringLiteral("ExtensionPresetsUnreadable");

// Accepts only JSON numbers with no fractional part inside [lowest, highest]: 1920 passes, but
// 1920.5, NaN, and -1 against a lowest of 0 do not.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value, std::int64_t lowest, std::int64_t highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(lowest) || d > double(highest))
        return std::nullopt;
    return std::int64_t(d);
}

std::optional<Preset::Desktop> decodeDesktop(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // Zero passes here; sizes are checked again by `ExtendedDesktops::fits` before any desktop is
    // made.
    const auto width = wholeNumber(o.value(QLatin1String("width")), 0, std::numeric_limits<std::uint32_t>::max());
    const auto height = wholeNumber(o.value(QLatin1String("height")), 0, std::numeric_limits<std::uint32_t>::max());
    const QJsonValue origin = o.value(QLatin1String("origin"));
    if (!width || !height || !origin.isArray())
        return std::nullopt;
    const QJsonArray xy = origin.toArray();
    // The origin must be exactly two numbers, and they are not range-checked here.
    if (xy.size() != 2 || !xy[0].isDouble() || !xy[1].isDouble())
        return std::nullopt;
    return Preset::Desktop{std::uint32_t(*width), std::uint32_t(*height), QPointF(xy[0].toDouble(), xy[1].toDouble())};
}

std::optional<Preset> decodePreset(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id")), name = o.value(QLatin1String("name")),
                     desktops = o.value(QLatin1String("desktops")), seats = o.value(QLatin1String("seats"));
    if (!id.isString() || !name.isString() || !desktops.isArray() || !seats.isObject())
        return std::nullopt;
    Preset preset;
    // A string that is not a UUID gives a null id and so rejects the whole preset; `encode` writes
    // ids upper-case without braces.
    preset.id = QUuid::fromString(id.toString());
    if (preset.id.isNull())
        return std::nullopt;
    preset.name = name.toString();
    for (const QJsonValue& d : desktops.toArray()) {
        std::optional<Preset::Desktop> desktop = decodeDesktop(d);
        if (!desktop)
            return std::nullopt;
        preset.desktops.append(*desktop);
    }
    const QJsonObject s = seats.toObject();
    for (auto it = s.begin(); it != s.end(); ++it) {
        // Seat indices may be negative here; `apply` skips any that lie outside the rebuilt
        // desktops.
        const auto index = wholeNumber(it.value(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        if (!index)
            return std::nullopt;
        preset.seats.insert(it.key(), int(*index));
    }
    return preset;
}

// The stored list for a write: what could be read, or nothing after keeping an unreadable value
// aside, so that a write never destroys presets it could not read.
QList<Preset> storedForWrite(QSettings& settings)
{
    if (!settings.contains(kKey))
        return {};
    const QByteArray stored = settings.value(kKey).toByteArray();
    if (std::optional<QList<Preset>> read = Preset::decode(stored))
        return *read;
    QString aside = kAside;
    // The plain aside key is tried first, then the same key with " 2", " 3" and so on, so an
    // earlier unreadable value is never overwritten.
    for (int n = 2; settings.contains(aside); ++n)
        aside = kAside + QStringLiteral(" %1").arg(n);
    settings.setValue(aside, stored);
    qCWarning(presetLog, "The stored presets could not be read; they are kept under \"%s\"", qPrintable(aside));
    return {};
}

void write(QSettings& settings, const QList<Preset>& presets)
{
    settings.setValue(kKey, Preset::encode(presets));
}

}  // namespace

QByteArray Preset::encode(const QList<Preset>& presets)
{
    QJsonArray array;
    for (const Preset& p : presets) {
        QJsonArray desktops;
        for (const Desktop& d : p.desktops)
            desktops.append(QJsonObject{{QStringLiteral("width"), double(d.width)},
                                        {QStringLiteral("height"), double(d.height)},
                                        {QStringLiteral("origin"), QJsonArray{d.origin.x(), d.origin.y()}}});
        QJsonObject seats;
        for (auto it = p.seats.begin(); it != p.seats.end(); ++it)
            seats.insert(it.key(), it.value());
        array.append(QJsonObject{{QStringLiteral("id"), p.id.toString(QUuid::WithoutBraces).toUpper()},
                                 {QStringLiteral("name"), p.name},
                                 {QStringLiteral("desktops"), desktops},
                                 {QStringLiteral("seats"), seats}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Preset>> Preset::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error, or a top-level value that is not an array, makes the whole store unreadable.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Preset> presets;
    for (const QJsonValue& value : document.array()) {
        std::optional<Preset> preset = decodePreset(value);
        if (!preset)
            return std::nullopt;
        presets.append(*preset);
    }
    return presets;
}

void Preset::sortByName(QList<Preset>& presets)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so presets whose names compare equal ignoring case keep their stored
    // order.
    std::stable_sort(presets.begin(), presets.end(),
                     [&](const Preset& a, const Preset& b) { return collator.compare(a.name, b.name) < 0; });
}

QList<Preset> Preset::all()
{
    QSettings settings;
    QList<Preset> presets;
    // An unreadable value reads as no presets here; only the next write sets it aside.
    if (settings.contains(kKey))
        presets = decode(settings.value(kKey).toByteArray()).value_or(QList<Preset>{});
    sortByName(presets);
    return presets;
}

QList<Preset> Preset::save(const Preset& preset)
{
    {
        QSettings settings;
        QList<Preset> presets = storedForWrite(settings);
        // A preset with the same name in any case is replaced, so saving "office" drops a stored
        // "Office"; the new preset goes at the end until `all` sorts.
        presets.removeIf([&](const Preset& p) { return p.name.compare(preset.name, Qt::CaseInsensitive) == 0; });
        presets.append(preset);
        write(settings, presets);
    }
    // `settings` goes out of scope before `all` reads through its own object.
    return all();
}

QList<Preset> Preset::remove(const QUuid& id)
{
    {
        QSettings settings;
        QList<Preset> presets = storedForWrite(settings);
        // Removing an id that is not stored still rewrites the list and still sets an unreadable
        // value aside.
        presets.removeIf([&](const Preset& p) { return p.id == id; });
        write(settings, presets);
    }
    return all();
}

QString Preset::title() const
{
    // For example "Office  (3 screens)", with two spaces before the count.
    return name + QStringLiteral("  (%1 screens)").arg(desktops.size());
}

}  // namespace qm
