#pragma once
// The interface's named symbols ("trash", "chevron.down", ...) drawn as glyphs of the icon
// fonts: Material Icons, and Font Awesome for the eraser and the cursor arrow.

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;
class QColor;

namespace qm {

struct SymbolGlyph {
    QString family;     // the icon font's family
    char32_t codePoint; // the glyph's code point in that font
    bool operator==(const SymbolGlyph&) const = default;
};

// The glyph for a symbol name; absent for a name the interface does not use.
std::optional<SymbolGlyph> symbolGlyph(const QString& name);

// Every symbol name the interface uses.
QStringList symbolNames();

// Symbols are drawn this much larger than the text size they stand beside, so that an icon at
// a text size covers about the height of that text's capitals and ascenders.
inline constexpr double symbolScale = 1.25;

// The icon font for `glyph` at the size of `textPixelSize` text.
QFont symbolFont(const SymbolGlyph& glyph, qreal textPixelSize);

// Draws the symbol `name` centred in `rect`, at the size of `textPixelSize` text, in `color`.
// An unknown name draws nothing (and is reported once).
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, qreal textPixelSize, const QColor& color);

}  // namespace qm
