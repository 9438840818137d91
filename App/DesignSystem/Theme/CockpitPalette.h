#pragma once
// The colours stock widgets take (pickers and their lists, fields, check boxes, menus, scroll
// bars, tool tips): the tokens of one appearance laid on Qt's palette roles. Ink is the text of
// every kind and the accent the highlight, so a stock widget inside the main window looks like
// the rest of it in light and in dark.

#include "Platform/Appearance/Appearance.h"

#include <QPalette>

class QWidget;

namespace qm {

// Canvas behind, surfaces under fields and buttons, ink text (soft ink for placeholders and
// disabled text), the accent as highlight and link, with the surface colour on it.
QPalette cockpitPalette(ColorScheme scheme);

// Gives `window` the palette of the current appearance, now and after every change of it, so
// every widget inside follows (the lists of its pickers too, which take their picker's palette).
// Pop-up menus of the window follow only with Qt::WA_WindowPropagation set on them. Tool tips
// have one palette for the whole process; it follows too (only the main window shows any).
void followCockpitPalette(QWidget& window);

}  // namespace qm
