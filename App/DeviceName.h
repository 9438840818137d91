#pragma once
// The name under which other devices see this one.

#include <QString>

namespace qm::DeviceName {

// The display-name chain, evaluated afresh on every call: QV_NAME/QVName, then the stored
// "DisplayName" (trimmed, when not empty), then the host name with every ".local" removed.
QString current();

// Stores the name the user typed: trimmed of spaces and tabs, at most 40 user-perceived
// characters. Does nothing while QV_NAME/QVName pins the name.
void set(const QString& name);

// The host-name fallback on its own: every ".local" removed, case-sensitively.
QString fromHostName(const QString& hostName);

// The first `limit` user-perceived characters (grapheme clusters) of `text`.
QString firstCharacters(const QString& text, int limit);

}  // namespace qm::DeviceName
