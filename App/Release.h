#pragma once
// The version and build texts of this build of the application.

#include <QString>

namespace qm::Release {

QString version();
QString build();

// The text itself, or "—" when the build left it empty.
QString orDash(const QString& text);

}  // namespace qm::Release
