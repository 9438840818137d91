/*
 * Both reads check the QVariant's type before converting, since QVariant would turn many values
 * into a bool or a string. A value that fits neither rule comes back empty, so the caller's
 * fallback applies.
 */
#include "Platform/Settings/Settings.h"

#include <QVariant>

namespace qm::settings {

std::optional<bool> storedBool(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Only these exact texts count: "True" or "1" give nothing.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> storedString(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    // INI gives lists back for texts with commas; those are not plain strings.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return value.toString();
    return std::nullopt;
}

}  // namespace qm::settings
