/*
 * Moves each top-level window along with the monitor under its centre. `topLevelWindows` reads the
 * window manager's client list, when an EWMH manager answers move requests, together with the
 * root's other viewable children. `windowShift` picks the shift from the first monitor move that
 * holds a frame's centre. `moveWindows` sends each move, to the manager for managed clients and as
 * a ConfigureWindow otherwise. It then listens to the root's substructure reports until each moved
 * root child has reported its new top left, been destroyed or reparented, or the deadline has
 * passed.
 */
#include "Platform/Screen/DisplayMover/X11WindowMoves.h"

#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11EventWait.h"
#include "Platform/Screen/X11Properties.h"
#include "Platform/Screen/X11RootChildren.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

namespace qm::x11 {

namespace {

// The gravity sits in the low byte of the flags word, the two bits say that x and y are given, and
// the source sits from bit 12 up, as `askManager` packs them into the first data word.
constexpr std::uint32_t kNorthWestGravity = 1;
constexpr std::uint32_t kMoveXY = (1u << 8) | (1u << 9);
constexpr std::uint32_t kFromPager = 2u << 12;  // a request on the user's behalf

// What `windowManager` found: false and zero unless the check window names itself, and
// `movesOnRequest` set only when the root's supported list holds the move request atom.
struct Manager {
    bool movesOnRequest = false;
    std::uint32_t moveResize = 0;   // _NET_MOVERESIZE_WINDOW
    std::uint32_t clientList = 0;   // _NET_CLIENT_LIST
};

// An EWMH window manager runs when the root names a check window that names itself.
Manager windowManager(xcb_connection_t* c, xcb_window_t root)
{
    Manager manager;
    const auto check = existingAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto supported = existingAtom(c, "_NET_SUPPORTED");
    const auto moveResize = existingAtom(c, "_NET_MOVERESIZE_WINDOW");
    const auto clientList = existingAtom(c, "_NET_CLIENT_LIST");
    // Without any one of the four atoms there is nothing to check, and the result has no manager.
    if (!check || !supported || !moveResize || !clientList)
        return manager;
    const std::vector<std::uint32_t> named = property32(c, root, *check, XCB_ATOM_WINDOW);
    // An empty root property, or a check window whose own property differs from the root's, means
    // no manager.
    if (named.empty() || property32(c, named.front(), *check, XCB_ATOM_WINDOW) != named)
        return manager;
    const std::vector<std::uint32_t> features = property32(c, root, *supported, XCB_ATOM_ATOM);
    // A manager that runs without the move request still leaves `movesOnRequest` false, so
    // `topLevelWindows` treats every viewable root child as unmanaged.
    manager.movesOnRequest = std::find(features.begin(), features.end(), *moveResize) != features.end();
    manager.moveResize = *moveResize;
    manager.clientList = *clientList;
    return manager;
}

// The child of the root that holds `window` (the window itself when it is one).
std::optional<xcb_window_t> rootChildOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    // Walks up through parents to the window whose parent is the root. A failed query, such as on
    // a window that went meanwhile, ends the walk with nothing, as does a depth over 64.
    for (int depth = 0; depth < 64; ++depth) {
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
        if (!tree)
            return std::nullopt;
        if (tree->parent == root)
            return window;
        window = tree->parent;
    }
    return std::nullopt;
}

std::optional<QRect> outerRect(xcb_connection_t* c, xcb_window_t window)
{
    Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
    if (!g)
        return std::nullopt;
    // Includes the border on both sides: a 100x50 window at (10, 20) with a 2-pixel border gives
    // (10, 20, 104, 54).
    return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
}

// Sends the move to the root with both substructure masks, as a client message that names the
// client window. Only the position is given, so the size is left as it is.
void askManager(xcb_connection_t* c, xcb_window_t root, std::uint32_t moveResize, xcb_window_t window, QPoint to)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = moveResize;
    event.data.data32[0] = kNorthWestGravity | kMoveXY | kFromPager;
    event.data.data32[1] = std::uint32_t(to.x());
    event.data.data32[2] = std::uint32_t(to.y());
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

std::vector<TopLevelWindow> topLevelWindows(Connection& connection)
{
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    std::vector<TopLevelWindow> windows;
    const Manager manager = windowManager(c, root);
    // Frames already listed for managed clients, so the pass over the root's children does not
    // list them a second time.
    std::set<xcb_window_t> frames;
    if (manager.movesOnRequest) {
        for (std::uint32_t client : property32(c, root, manager.clientList, XCB_ATOM_WINDOW)) {
            const std::optional<xcb_window_t> frame = rootChildOf(c, root, client);
            const std::optional<QRect> rect = frame ? outerRect(c, *frame) : std::nullopt;
            // A client whose frame cannot be found or measured is left out.
            if (!rect)
                continue;
            windows.push_back(TopLevelWindow{client, *frame, *rect, true});
            frames.insert(*frame);
        }
    }

    for (const RootChild& child : rootChildren(connection)) {
        if (!child.viewable || frames.count(child.window))
            continue;
        // Under a window manager only windows it leaves alone are ours to move.
        if (manager.movesOnRequest && !child.overrideRedirect)
            continue;
        windows.push_back(TopLevelWindow{child.window, child.window, child.outer, false});
    }
    return windows;
}

std::optional<QPoint> windowShift(QRect frame, const std::vector<MonitorMove>& moves)
{
    // Integer halves: a frame (0, 0, 101, 50) has its centre at (50, 25). The first move that
    // holds it wins, so overlapping monitors are settled by their order in `moves`.
    const QPoint centre(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2);
    for (const MonitorMove& m : moves)
        if (m.before.contains(centre))
            return m.delta.isNull() ? std::nullopt : std::optional<QPoint>(m.delta);
    return std::nullopt;
}

int moveWindows(Connection& connection, const std::vector<TopLevelWindow>& windows,
                const std::vector<MonitorMove>& moves, double deadlineSeconds)
{
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    // Keyed by root child, since the root's substructure reports name its children, which are
    // frames for managed clients.
    std::map<xcb_window_t, QPoint> awaited;  // root child -> where its top left should arrive
    std::vector<std::pair<const TopLevelWindow*, QPoint>> planned;
    for (const TopLevelWindow& w : windows)
        if (const std::optional<QPoint> shift = windowShift(w.frame, moves)) {
            planned.emplace_back(&w, w.frame.topLeft() + *shift);
            awaited[w.rootChild] = w.frame.topLeft() + *shift;
        }
    if (planned.empty())
        return 0;

    // The reports of the root's children: frames and unmanaged windows alike.
    const std::uint32_t watch = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before any move is sent, so that no report of a move is missed.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &watch);
    // NONE when the atom does not exist, but then `windowManager` found no manager and no window
    // is marked managed.
    const std::uint32_t moveResize = existingAtom(c, "_NET_MOVERESIZE_WINDOW").value_or(XCB_ATOM_NONE);
    for (const auto& [window, to] : planned) {
        if (window->managed) {
            askManager(c, root, moveResize, window->window, to);
        } else {
            const std::uint32_t position[] = {std::uint32_t(to.x()), std::uint32_t(to.y())};
            xcb_configure_window(c, window->window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        }
    }
    // Sends the requests before the wait starts.
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadlineSeconds));
    const auto take = [&](const xcb_generic_event_t& event) {
        // Masking strips the bit that marks events delivered by SendEvent, so those count as well.
        switch (event.response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // Only a report at exactly the awaited top left clears a window. A report of any other
            // place leaves it awaited until the deadline.
            if (auto found = awaited.find(e.window); found != awaited.end() && found->second == QPoint(e.x, e.y))
                awaited.erase(found);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // A destroyed or reparented window is no longer a root child and will never report, so
            // it is no longer awaited.
            awaited.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            break;
        case XCB_REPARENT_NOTIFY:
            awaited.erase(reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window);
            break;
        default:
            break;  // errors of windows that went meanwhile, other reports
        }
    };
    while (!awaited.empty() && !connection.broken()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Waits at most the milliseconds left. A negative return also ends the wait.
        if (left <= 0 || takeEventsOrWait(connection, take, {}, int(left)) < 0)
            break;
    }

    const std::uint32_t none = 0;
    // Stops the reports selected above.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &none);
    // A round trip: once its reply is back, every event sent before it has arrived, so the poll
    // below drains the reports still queued.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(c))
        std::free(event);
    // The windows that did not arrive in time.
    return int(awaited.size());
}

}  // namespace qm::x11
