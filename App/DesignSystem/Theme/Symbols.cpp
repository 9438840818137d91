/*
 * Maps symbol names to glyphs of the two icon fonts and draws them with a painter. A constant
 * table is searched by name; symbolFont sizes the icon font from a text pixel size, and
 * paintSymbol combines lookup and font to draw one centred character, warning once per unknown
 * name.
 */
#include "App/DesignSystem/Theme/Symbols.h"

#include "App/DesignSystem/Theme/Fonts.h"

#include <QColor>
#include <QMutex>
#include <QPainter>
#include <QSet>

#include <array>

namespace qm {

namespace {

// One table row: the symbol name, whether it uses Fonts::fontAwesome (true) or
// Fonts::materialIcons (false), and the code point.
struct Entry {
    const char* name;
    bool fontAwesome;
    char32_t codePoint;
};

// Symbol name -> glyph. Material Icons code points are the font's own names' points
// (noted beside each); Font Awesome 4.7 ones are its eraser and mouse-pointer.
constexpr std::array<Entry, 24> table{{
    {"bubble.and.pencil", false, 0xE560},               // rate_review
    {"checkmark.circle.fill", false, 0xE86C},           // check_circle
    {"chevron.down", false, 0xE5CF},                    // expand_more
    {"cursorarrow", true, 0xF245},                      // mouse-pointer
    {"cursorarrow.click", false, 0xE762},               // ads_click
    {"display", false, 0xEF5B},                         // monitor
    {"doc.on.doc", false, 0xE14D},                      // content_copy
    {"ellipsis.circle", false, 0xEF64},                 // pending
    {"eraser", true, 0xF12D},                           // eraser
    {"eye", false, 0xE8F4},                             // visibility
    {"eye.slash", false, 0xE8F5},                       // visibility_off
    {"ipad.and.iphone", false, 0xE1B1},                 // devices
    {"minus.rectangle", false, 0xE909},                 // indeterminate_check_box
    {"person.crop.circle.badge.xmark", false, 0xF03E},  // no_accounts
    {"play.rectangle", false, 0xF06A},                  // smart_display
    {"plus.rectangle.on.rectangle", false, 0xE02E},     // library_add
    {"rectangle.on.rectangle", false, 0xE3E0},          // filter_none
    {"scribble", false, 0xE155},                        // gesture
    {"smallcircle.filled.circle", false, 0xE837},       // radio_button_checked
    {"square.and.arrow.down", false, 0xE171},           // save_alt
    {"square.stack.3d.up", false, 0xE53B},              // layers
    {"trash", false, 0xE872},                           // delete
    {"waveform.path.ecg", false, 0xEAA2},               // monitor_heart
    {"wifi", false, 0xE63E},                            // wifi
}};

// Remembers the names already warned about, so a name painted on every repaint warns only once;
// the mutex guards the shared set.
void reportUnknownOnce(const QString& name)
{
    static QMutex lock;
    static QSet<QString> reported;
    QMutexLocker guard(&lock);
    if (reported.contains(name))
        return;
    reported.insert(name);
    qWarning("No glyph for the symbol \"%s\"; add it to App/DesignSystem/Theme/Symbols.cpp", qPrintable(name));
}

}  // namespace

std::optional<SymbolGlyph> symbolGlyph(const QString& name)
{
    // Linear scan with exact, case-sensitive comparison over the 24 rows.
    for (const Entry& entry : table) {
        if (name == QLatin1String(entry.name))
            return SymbolGlyph{entry.fontAwesome ? Fonts::fontAwesome : Fonts::materialIcons, entry.codePoint};
    }
    return std::nullopt;
}

QStringList symbolNames()
{
    QStringList names;
    for (const Entry& entry : table)
        names << QString::fromLatin1(entry.name);
    return names;
}

QFont symbolFont(const SymbolGlyph& glyph, qreal textPixelSize)
{
    // Registers the icon fonts before a QFont names them; calls after the first return at once.
    Fonts::load();
    QFont font(glyph.family);
    // Font Awesome's glyphs fill less of their em than Material Icons' do.
    const double scale = glyph.family == Fonts::fontAwesome ? symbolScale * 0.95 : symbolScale;
    // At least one pixel, so a tiny or zero text size still gives a valid font size.
    font.setPixelSize(std::max(1, qRound(textPixelSize * scale)));
    // No merging, so a code point the icon font lacks is not drawn from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, qreal textPixelSize, const QColor& color)
{
    const auto glyph = symbolGlyph(name);
    if (!glyph) {
        reportUnknownOnce(name);
        return;
    }
    // save and restore leave the caller's font and pen as they were.
    painter.save();
    painter.setFont(symbolFont(*glyph, textPixelSize));
    painter.setPen(color);
    const char32_t point = glyph->codePoint;
    // fromUcs4 turns the one 32-bit code point into a string, using a surrogate pair if it lies
    // beyond 16 bits.
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&point, 1));
    painter.restore();
}

}  // namespace qm
