#pragma once
// Launch options: the environment first, then the user default of related name.

#include <QString>

#include <optional>

namespace qm::Launch {

// The environment variable `name` when present and not empty (unchanged, blanks and all);
// else the user default `key` trimmed of spaces and tabs, when not empty; else absent.
std::optional<QString> value(const QString& name, const QString& key);

// `value` read as a flag: true for "1", "yes", "true", "on" in any case, false for any other
// text, absent when the option is not set.
std::optional<bool> flag(const QString& name, const QString& key);

// Trims spaces and tabs (not line breaks) from both ends.
QString trimBlanks(const QString& text);

}  // namespace qm::Launch
