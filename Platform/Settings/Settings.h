#pragma once
// Typed reads of stored settings. QSettings' INI backend gives a stored boolean back as the
// text "true" or "false", so booleans are always read through `storedBool`.

#include <QSettings>
#include <QString>

#include <optional>

namespace qm::settings {

// The stored boolean under `key`: a real bool, or the texts "true"/"false" that the INI
// format turns booleans into. Absent when nothing is stored or the value is something else.
std::optional<bool> storedBool(const QSettings& settings, const QString& key);

// The stored string under `key`; absent when nothing is stored or it is not text.
std::optional<QString> storedString(const QSettings& settings, const QString& key);

}  // namespace qm::settings
