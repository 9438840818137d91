#pragma once
// Texts from elsewhere (a peer's name, a stored preset's name, a display's name from the X
// server) put where markup or marks would be read: they show as the characters they are.
// Texts written into line-based files (the flight log, the transcript): a column or a name
// cannot split or forge a line.

#include <QString>

class QMessageBox;

namespace qm {

// A backslash becomes "\\", a line feed "\n" and a carriage return "\r" (two characters each).
QString escapeLineBreaks(const QString& text);

// A menu entry's text: "&" would mark a shortcut and a tab would start the shortcut column, so
// "&" becomes "&&" and a tab a space.
QString menuText(const QString& text);

// A tool tip: tool tips read text that looks like markup as rich text, so the text goes as rich
// text that shows exactly it.
QString plainToolTip(const QString& text);

// Every label of a message box as plain text: its informative text reads markup whatever the
// box's own text format says. Called after the box's texts are set.
void showPlainText(QMessageBox& box);

}  // namespace qm
