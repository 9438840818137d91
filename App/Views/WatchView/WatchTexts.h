#pragma once
// The viewer screen's own texts. Where a text would state something about the platform that
// is false here, it says the true thing (docs/ARCHITECTURE.md lists those).

#include <QString>

namespace qm::watchTexts {

// Where people can get Quillimarch for their other computers: set by whoever publishes the build
// (QM_WEB_ADDRESS); a build without one names no address rather than a made-up one.
inline const QString webAddress = QStringLiteral(QM_WEB_ADDRESS);

inline const QString title = QStringLiteral("Screens in the room");
inline const QString rowSubtitle = QStringLiteral("Tap to watch");
inline const QString searchingTitle = QStringLiteral("Looking for a computer to watch…");
inline const QString searchingHint =
    QStringLiteral("This is the viewer. Open Quillimarch on a computer on this Wi-Fi") +
    (webAddress.isEmpty() ? QString() : QStringLiteral(" (") + webAddress + QStringLiteral(")")) +
    QStringLiteral(" and start sharing — it appears here within a few seconds.");
inline const QString stillNothingTitle = QStringLiteral("Still nothing on this Wi-Fi");
inline const QString stillNothingHint =
    QStringLiteral("Check that the computer is on this same Wi-Fi with Quillimarch open and sharing, and that "
                   "avahi-daemon is running on both and their firewalls let mDNS through.");
inline const QString back = QStringLiteral("Back");
inline const QString leave = QStringLiteral("Leave");

}  // namespace qm::watchTexts
