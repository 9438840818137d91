#pragma once
// Asks windows of other programs to draw a part of themselves again, as any X client may: a
// ClearArea with exposures on the window and on each of its mapped descendants there (clearing
// a window leaves its children alone, and a window manager's frame holds the client's window).
// The server paints a background where there is one and sends each window's client an Expose;
// that drawing then comes as DAMAGE reports. Input-only windows cannot be cleared and are
// skipped. A window gone meanwhile answers with an error event, which the event pass drops.

#include "Platform/Screen/RootStack.h"

#include <vector>

namespace qm::x11 {

class Connection;

// Sends the requests: one round trip per level of the windows' trees, at most 32 levels.
void askToRedraw(Connection& connection, const std::vector<RedrawRequest>& requests);

}  // namespace qm::x11
