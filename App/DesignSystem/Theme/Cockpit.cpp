/*
 * Builds the eyebrow label's font from the shared text-style and tracking helpers.
 */
#include "App/DesignSystem/Theme/Cockpit.h"

namespace qm {

StyledText Cockpit::eyebrow(const QString& text)
{
    return StyledText{text, tracked(textFont(TextStyle::caption2, QFont::Medium, FontDesign::monospaced), 1.2)};
}

}  // namespace qm
