#pragma once
// Text styles. One point is one logical pixel, so every size is a pixel size. Tracking is
// absolute letter spacing in pixels.

#include <QFont>
#include <QString>

#include <optional>

namespace qm {

enum class TextStyle { largeTitle, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

// The type design: the standard sans serif, the monospaced design or the serif design.
enum class FontDesign { standard, monospaced, serif };

// A text with the font it is shown in; the caller chooses its colour.
struct StyledText {
    QString text;
    QFont font;
};

// The style's size in pixels: large title 26, title 2 17, title 3 15, headline 13, body 13, callout 12,
// subheadline 11, footnote 10, caption 10, caption 2 10.
int pixelSize(TextStyle style);

// The style's default weight: semibold for the headline, regular otherwise.
QFont::Weight defaultWeight(TextStyle style);

// The font of a text style, optionally in another weight or design.
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
               FontDesign design = FontDesign::standard);

// The interface font at a given pixel size ("the system font at 12 points").
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

// Makes body text the application's default font, which widgets that set no font of their own
// (and symbols sized "from the font in the environment") inherit. The application calls it once.
void useBodyAsApplicationFont();

// `font` with `tracking` pixels of extra space after every character.
QFont tracked(QFont font, qreal tracking);

}  // namespace qm
