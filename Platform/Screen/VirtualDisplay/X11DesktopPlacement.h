#pragma once
// Keeping a process's extended desktops on the screen when the layout changes from outside
// (`xrandr --output X --off` shrinks the screen under a desktop or leaves it apart; an output
// turned on beside the last one lands on top of it; `xrandr --output X --mode` beside a desktop
// leaves our panning area at the old mode's size and shrinks the screen to it):
// - under a server grab: read the layout; where the pointer areas are stale (a resize stretched
//   ours over the neighbours or the user's, a mode change left ours at the old size), set them
//   again, which puts each screen back to its own rectangle and the user's as the user set them; put the desktops back into one arrangement with
//   the rest (`settleLoose`, which joins every group in one pass: other monitors keep their
//   places); grow the screen to hold every monitor; move the desktops that moved; set the
//   pointer areas for the new layout;
// - after the grab: move the top-level windows whose centre was on a moved desktop with it, and
//   wait for them with a deadline.
// A layout that is already right is left alone, so a change this makes ends the chain.

#include <cstdint>
#include <vector>

namespace qm::x11 {

class Connection;

// `mine` are the desktops this process made. True when something was changed.
bool keepDesktopsOnScreen(Connection& connection, const std::vector<std::uint32_t>& mine);

}  // namespace qm::x11
