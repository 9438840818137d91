#pragma once
// Where the displays are, as one immutable snapshot: each display's bounds in global points
// (the primary display's origin at 0, 0) and where that origin lies in root-window pixels.
// Whoever watches the displays swaps in a new snapshot when they change; readers keep the one
// they took for as long as they work with it.

#include "Platform/Screen/FrameSource.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct DisplayGeometry {
    std::vector<CaptureDisplay> displays;  // in the system's order
    QPoint rootOrigin;                     // root-window pixel of global (0, 0)

    std::optional<QRect> bounds(std::uint32_t display) const
    {
        for (const CaptureDisplay& d : displays)
            if (d.id == display)
                return d.bounds;
        return std::nullopt;
    }

    bool operator==(const DisplayGeometry&) const = default;
};

using GeometrySnapshot = std::shared_ptr<const DisplayGeometry>;

}  // namespace qm
