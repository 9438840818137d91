#pragma once
// What shows of this process's windows on the screen, read from the X server: each of our
// windows counts by the top-level window that holds it (a window manager puts a client window
// in a frame of its own), and only the part of that frame that no window above it in the
// stacking order covers. Windows of other programs above ours are never part of it.

#include "Platform/Screen/X11Connection.h"

#include <QRegion>

#include <cstdint>
#include <vector>

namespace qm::x11 {

// The visible part of `own` (X windows of this process) in root pixels; empty when none of
// them is mapped or the server cannot say. A handful of pipelined round trips.
QRegion visibleOwnArea(const Connection& connection, const std::vector<std::uint32_t>& own);

}  // namespace qm::x11
