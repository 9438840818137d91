#include "Platform/Screen/VirtualDisplay/X11DesktopRemoval.h"

#include "Platform/Screen/DisplayMover/X11OutputShift.h"
#include "Platform/Screen/DisplayMover/X11RandrLayout.h"
#include "Platform/Screen/DisplayMover/X11WindowMoves.h"
#include "Platform/Screen/VirtualDisplay/X11DesktopRecord.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11ServerGrab.h"

#include <QLoggingCategory>

#include <xcb/randr.h>

#include <algorithm>

namespace qm::x11 {

namespace {

Q_LOGGING_CATEGORY(removalLog, "quillimarch.screen")

// How long windows get to reach the primary display before the screen shrinks under them.
constexpr double kWindowDeadline = 2.0;

// The screen that holds every CRTC and monitor of `layout`, never larger than it is now.
QSize fittedSize(const RandrLayout& layout)
{
    return sizeHolding(layout).boundedTo(layout.size.expandedTo(layout.limits.minimum));
}

bool contains(const std::vector<std::uint32_t>& names, std::uint32_t name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Desktops that the removal left apart from every screen move up beside what stays, with their
// windows: a gap would be room that the pointer (tracking the whole screen) could wander into
// where nobody sees it. Screens, and monitors on them, stay. On refusal nothing more moves.
void closeGapsLeft(Connection& connection, RandrLayout& layout, std::vector<MonitorMove>& moves)
{
    std::vector<std::uint32_t> fixed;
    for (const MonitorState& m : layout.monitors)
        if (m.automatic || std::any_of(layout.crtcs.begin(), layout.crtcs.end(),
                                       [&](const CrtcState& crtc) { return crtc.rect.intersects(m.rect); }))
            fixed.push_back(m.name);
    const std::vector<ArrangedDisplay> closed = closeGaps(layout.displays(), fixed);
    RandrLayout after = layout;
    std::vector<MonitorMove> shifted;
    for (std::size_t i = 0; i < closed.size(); ++i)
        if (closed[i].rect != layout.monitors[i].rect) {
            shifted.push_back({layout.monitors[i].rect, closed[i].rect.topLeft() - layout.monitors[i].rect.topLeft()});
            after.monitors[i].rect = closed[i].rect;
        }
    if (shifted.empty())
        return;
    if (Result<void> moved = moveCrtcsAndMonitors(connection, layout, after); !moved) {
        qCWarning(removalLog, "%s", qPrintable(moved.error().text));
        return;
    }
    layout = std::move(after);
    moves.insert(moves.end(), shifted.begin(), shifted.end());
}

// The shift that the desktops pushed the outputs by goes back as far as what is left allows: every
// output where the user had it, no band left of or above them that nothing shows. Everything
// moves together, windows too (after the moves already planned). On refusal nothing more moves.
void undoOutputShift(Connection& connection, RandrLayout& layout, std::vector<MonitorMove>& moves)
{
    const QPoint shift = recordedOutputShift(connection);
    const QPoint undone = undoableShift(layout, shift);
    if (!undone.isNull()) {
        const RandrLayout after = movedLayout(layout, -undone);
        // Our pointer area would hold the CRTC that carries it; it is set again afterwards.
        clearPanning(connection, layout);
        if (Result<void> moved = moveCrtcsAndMonitors(connection, layout, after); !moved) {
            qCWarning(removalLog, "%s", qPrintable(moved.error().text));
            (void)moveCrtcsAndMonitors(connection, after, layout);
            return;
        }
        // A window follows the first move that holds its centre: each one planned ends shifted back too.
        for (MonitorMove& m : moves)
            m.delta -= undone;
        for (const MonitorState& m : layout.monitors)
            moves.push_back({m.rect, -undone});
        layout = after;
    }
    // Once no desktop is left the record goes: whatever could not be undone is the user's now.
    recordOutputShift(connection, hasUnshownMonitor(layout) ? shift - undone : QPoint());
}

}  // namespace

std::vector<std::uint32_t> removeDesktops(Connection& connection, const std::vector<std::uint32_t>& names)
{
    xcb_connection_t* c = connection.get();
    std::vector<std::uint32_t> removed;
    std::vector<TopLevelWindow> windows;
    std::vector<MonitorMove> moves;
    {
        ServerGrab grab(connection);
        Result<RandrLayout> read = RandrLayout::read(connection);
        if (!read)
            return removed;
        RandrLayout layout = std::move(read).value();
        std::vector<MonitorState> gone;
        std::erase_if(layout.monitors, [&](const MonitorState& m) {
            if (m.automatic || !contains(names, m.name))
                return false;
            gone.push_back(m);
            return true;
        });
        if (gone.empty())
            return removed;
        windows = topLevelWindows(connection);
        QPoint primary(0, 0);
        const auto first = std::find_if(layout.monitors.begin(), layout.monitors.end(),
                                        [](const MonitorState& m) { return m.primary; });
        if (first != layout.monitors.end())
            primary = first->rect.topLeft();
        else if (!layout.monitors.empty())
            primary = layout.monitors.front().rect.topLeft();
        for (const MonitorState& m : gone) {
            std::free(xcb_request_check(c, xcb_randr_delete_monitor_checked(c, connection.root(), m.name)));
            removed.push_back(m.name);
            moves.push_back({m.rect, primary - m.rect.topLeft()});
        }
        closeGapsLeft(connection, layout, moves);
        undoOutputShift(connection, layout, moves);
        if (!setPointerAreas(connection, layout, layout.size))
            tellTrackingRefused();
    }
    if (const int late = moveWindows(connection, windows, moves, kWindowDeadline); late > 0)
        qCInfo(removalLog, "%d windows did not reach the primary display within %.1f s", late, kWindowDeadline);
    {
        // Read again: someone may have changed the layout while the windows moved.
        ServerGrab grab(connection);
        Result<RandrLayout> read = RandrLayout::read(connection);
        if (read) {
            QSize screen = read.value().size;
            const QSize fitted = fittedSize(read.value());
            if (fitted != screen) {
                clearPanning(connection, read.value());
                if (Result<void> shrunk = setScreenSize(connection, fitted, read.value()); shrunk)
                    screen = fitted;
                else
                    qCWarning(removalLog, "%s", qPrintable(shrunk.error().text));
            }
            if (!setPointerAreas(connection, read.value(), screen))
                tellTrackingRefused();
        }
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return removed;
}

void removeDesktopsOf(Connection& connection, int owner)
{
    for (const DesktopOwner& o : recordedOwners(connection))
        if (o.pid == owner) {
            removeDesktops(connection, o.names);
            recordDesktops(connection, o.pid, {});
        }
}

void sweepAbandonedDesktops(Connection& connection)
{
    for (const DesktopOwner& o : recordedOwners(connection))
        if (!processAlive(o.pid)) {
            qCInfo(removalLog, "Removing %zu extended desktops left by process %d", o.names.size(), int(o.pid));
            removeDesktops(connection, o.names);
            recordDesktops(connection, o.pid, {});
        }
}

}  // namespace qm::x11
