#pragma once
// One size offered for a new extended desktop (`ShareView::Size`): its pixel size and, for a
// size shaped like a device, that device's shape. The menu shows it in points of a
// high-resolution desktop (half the pixels).

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

struct DesktopSize {
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    std::optional<QString> name;  // the device shape it imitates

    // "2560x1440".
    QString id() const;
    // "1280 × 720", or with a name "Phone portrait — 585 × 1266".
    QString label() const;

    bool operator==(const DesktopSize&) const = default;

    // The menu's two lists, in menu order.
    static const std::vector<DesktopSize>& standard();
    static const std::vector<DesktopSize>& shaped();
};

}  // namespace qm
