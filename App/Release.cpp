/*
 * Returns the compiled-in QM_VERSION and QM_BUILD texts, each replaced by a dash when empty.
 */
#include "App/Release.h"

namespace qm::Release {

QString orDash(const QString& text) { return text.isEmpty() ? QStringLiteral("\u2014") : text; }

QString version() { return orDash(QStringLiteral(QM_VERSION)); }

QString build() { return orDash(QStringLiteral(QM_BUILD)); }

}  // namespace qm::Release
