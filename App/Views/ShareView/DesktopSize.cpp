/*
 * Formats offered desktop sizes for the menu and holds its two fixed lists, each built once on
 * first use and returned by reference.
 */
#include "App/Views/ShareView/DesktopSize.h"

namespace qm {

QString DesktopSize::id() const { return QStringLiteral("%1x%2").arg(width).arg(height); }

QString DesktopSize::label() const
{
    // Points are half the pixels with integer division: 1170 by 2532 gives "585 × 1266".
    const QString points = QStringLiteral("%1 \u00D7 %2").arg(width / 2).arg(height / 2);
    return name ? *name + QStringLiteral(" \u2014 ") + points : points;
}

const std::vector<DesktopSize>& DesktopSize::standard()
{
    // Unnamed, so their labels are points only: 1920 by 1080 shows "960 × 540".
    static const std::vector<DesktopSize> sizes = {{1280, 720, {}}, {1920, 1080, {}}, {2560, 1440, {}}, {3840, 2160, {}}};
    return sizes;
}

const std::vector<DesktopSize>& DesktopSize::shaped()
{
    static const std::vector<DesktopSize> sizes = {{1170, 2532, QStringLiteral("Phone portrait")},
                                                   {2532, 1170, QStringLiteral("Phone landscape")},
                                                   {1640, 2360, QStringLiteral("Tablet portrait")}};
    return sizes;
}

}  // namespace qm
