#pragma once
// The application's fonts, loaded from the files of the Debian font packages, so every machine
// shows the same letters whatever its font configuration.

#include "App/DesignSystem/Theme/TextStyle.h"

#include <QString>
#include <QStringList>

namespace qm::Fonts {

// Loads every font file once per process (later calls do nothing) and returns the files that
// could not be loaded; each is also reported once with the package that provides it. The
// application object must exist.
QStringList load();

// The family list of a design: its own family first, then the colour emoji font for the
// characters it lacks.
QStringList families(FontDesign design);

inline const QString inter = QStringLiteral("Inter");
inline const QString jetBrainsMono = QStringLiteral("JetBrains Mono");
inline const QString serif = QStringLiteral("DejaVu Serif");
inline const QString emoji = QStringLiteral("Noto Color Emoji");
inline const QString materialIcons = QStringLiteral("Material Icons");
inline const QString fontAwesome = QStringLiteral("FontAwesome");

}  // namespace qm::Fonts
