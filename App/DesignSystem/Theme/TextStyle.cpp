/*
 * Turns text styles into fonts: a style fixes a pixel size and a default weight, and systemFont
 * builds the QFont from the design's family list after making sure the font files are loaded.
 */
#include "App/DesignSystem/Theme/TextStyle.h"

#include "App/DesignSystem/Theme/Fonts.h"

#include <QGuiApplication>

namespace qm {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    // Reached only for a value outside the enumeration; falls back to the body size.
    return 13;
}

QFont::Weight defaultWeight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight, FontDesign design)
{
    // Example: headline with no weight gives 13 pixels, DemiBold; body with QFont::Bold gives 13
    // pixels, Bold.
    return systemFont(pixelSize(style), weight.value_or(defaultWeight(style)), design);
}

QFont systemFont(int pixelSize, QFont::Weight weight, FontDesign design)
{
    Fonts::load();
    QFont font;
    font.setFamilies(Fonts::families(design));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // The style hint lets Qt choose a fallback of the right kind if none of the listed families is
    // available.
    font.setStyleHint(design == FontDesign::monospaced ? QFont::Monospace
                      : design == FontDesign::serif    ? QFont::Serif
                                                       : QFont::SansSerif);
    return font;
}

void useBodyAsApplicationFont() { QGuiApplication::setFont(textFont(TextStyle::body)); }

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace qm
