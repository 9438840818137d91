#pragma once
// Texts written into line-based files (the flight log, the transcript): a column or a name
// cannot split or forge a line.

#include <QString>

namespace qm {

// A backslash becomes "\\", a line feed "\n" and a carriage return "\r" (two characters each).
QString escapeLineBreaks(const QString& text);

}  // namespace qm
