#pragma once
// What moves a display to a new place in the arrangement, for the current login session.
// The arrangement map's drop and applying a layout call it; the RandR layout writer is the
// real one, tests give fakes.

#include <QPoint>

#include <cstdint>

namespace qm {

class DisplayMover {
public:
    virtual ~DisplayMover() = default;
    // Puts the display's top left corner at `origin` (global points). Synchronous; what the
    // system makes of it shows in the next display list.
    virtual void move(std::uint32_t display, QPoint origin) = 0;
};

}  // namespace qm
