/*
 * Puts this process's extended desktops back beside the other monitors after the layout changed
 * from outside. Under a server grab it reads the RandR layout, resets stale pointer areas and
 * reads again, then settles the desktops among the monitors. If needed it grows the screen and
 * moves CRTCs and monitors, rolling everything back on refusal. After the grab it moves the
 * affected top-level windows and ends with a round trip.
 */
#include "Platform/Screen/VirtualDisplay/X11DesktopPlacement.h"

#include "Platform/Screen/DisplayMover/X11RandrLayout.h"
#include "Platform/Screen/DisplayMover/X11WindowMoves.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11ServerGrab.h"

#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace qm::x11 {

namespace {

Q_LOGGING_CATEGORY(placementLog, "quillimarch.screen")

// How long windows get to follow their desktop.
constexpr double kWindowDeadline = 2.0;

}  // namespace

// Returns false when nothing was touched. A return before the moves still reports the pointer-area
// reset as a change.
bool keepDesktopsOnScreen(Connection& connection, const std::vector<std::uint32_t>& mine)
{
    std::vector<TopLevelWindow> windows;
    std::vector<MonitorMove> moves;
    {
        ServerGrab grab(connection);
        Result<RandrLayout> read = RandrLayout::read(connection);
        if (!read)
            return false;
        std::vector<std::uint32_t> loose;
        for (const MonitorState& m : read.value().monitors)
            if (!m.automatic && std::find(mine.begin(), mine.end(), m.name) != mine.end())
                loose.push_back(m.name);
        if (loose.empty())
            return false;
        bool changed = false;
        if (pointerAreasStale(read.value())) {
            // Each screen back to its own rectangle (its current mode's), with the pointer areas
            // the desktops need.
            if (!setPointerAreas(connection, read.value(), read.value().size))
                tellTrackingRefused();
            changed = true;
            read = RandrLayout::read(connection);
            if (!read)
                return changed;
        }
        const RandrLayout& before = read.value();

        const std::vector<ArrangedDisplay> settled = settleLoose(before.displays(), loose);
        RandrLayout after = before;
        // Settled entries pair with monitors by index. Each monitor whose rectangle changed gives
        // one move: its old rectangle, shifted by the offset of its new top left.
        for (std::size_t i = 0; i < settled.size() && i < after.monitors.size(); ++i)
            if (settled[i].rect != before.monitors[i].rect) {
                moves.push_back({before.monitors[i].rect, settled[i].rect.topLeft() - before.monitors[i].rect.topLeft()});
                after.monitors[i].rect = settled[i].rect;
            }
        const QSize needed = sizeHolding(after);
        // Nothing moved and the screen already holds what is needed (e.g. 3840x1080 needed on a
        // 3840x1200 screen), so the layout is left alone.
        if (moves.empty() && needed.boundedTo(before.size) == needed)
            return changed;
        if (needed.boundedTo(before.limits.maximum) != needed) {
            qCWarning(placementLog, "The extended desktops do not fit on the X screen, which is at most %d by %d pixels.",
                      before.limits.maximum.width(), before.limits.maximum.height());
            return changed;
        }
        // The screen only grows: 1920x1200 before with 3840x1080 needed gives 3840x1200.
        after.size = before.size.expandedTo(needed);
        if (!moves.empty())
            windows = topLevelWindows(connection);
        clearPanning(connection, before);
        Result<void> done = after.size != before.size ? setScreenSize(connection, after.size, before) : Result<void>{};
        if (done)
            done = moveCrtcsAndMonitors(connection, before, after);
        // On refusal, monitors, screen size and pointer areas are put back as they were before;
        // whether those steps succeed is not checked.
        if (!done) {
            qCWarning(placementLog, "%s", qPrintable(done.error().text));
            (void)moveCrtcsAndMonitors(connection, after, before);
            (void)setScreenSize(connection, before.size, before);
            setPointerAreas(connection, before, before.size);
            return changed;
        }
        if (!setPointerAreas(connection, after, after.size))
            tellTrackingRefused();
    }
    // Runs after the grab ends so other clients can act on the moves. Windows were only read when
    // something moved.
    if (const int late = moveWindows(connection, windows, moves, kWindowDeadline); late > 0)
        qCInfo(placementLog, "%d windows did not follow their desktop within %.1f s", late, kWindowDeadline);
    xcb_connection_t* c = connection.get();
    // A GetInputFocus reply arrives only after the server has handled every earlier request, so
    // the changes are in place on return.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

}  // namespace qm::x11
