#pragma once
// Removing extended desktops (client monitors with no output) from an X server, as the
// application does it, as its watcher does it after a crash, and as the start-up sweep does it:
// - under a server grab: delete the monitors, close the gaps they leave between desktops, move
//   everything back by the shift the desktops needed (X11OutputShift) as far as what is left
//   allows, and set the pointer areas for what is left;
// - after the grab: move the top-level windows whose centre was on a removed desktop to the
//   same place on the primary display, the others with their monitor, and wait for them with a
//   deadline;
// - in a second short grab: shrink the screen to what is left and set the pointer areas again.

#include <cstdint>
#include <vector>

namespace qm::x11 {

class Connection;

// Returns the names of those monitors that were there and are gone now.
std::vector<std::uint32_t> removeDesktops(Connection& connection, const std::vector<std::uint32_t>& names);

// Removes the recorded desktops of every owner that no longer runs, with their records.
void sweepAbandonedDesktops(Connection& connection);

// Removes the recorded desktops of `owner`, with its record.
void removeDesktopsOf(Connection& connection, int owner);

}  // namespace qm::x11
