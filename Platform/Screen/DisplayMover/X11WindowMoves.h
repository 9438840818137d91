#pragma once
// Keeping windows on their monitor when the monitors move: the top-level windows are read
// before a layout change, and afterwards each window whose centre was on a monitor that moved
// is moved as far as that monitor. Under an EWMH window manager the manager is asked
// (`_NET_MOVERESIZE_WINDOW`), since it owns the placement of its clients and their frames;
// otherwise the window is moved itself (ConfigureWindow). Then the server's reports
// (ConfigureNotify) are awaited, up to a deadline. Nothing here grabs the server: a window
// manager cannot move windows while another client holds a grab.

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::x11 {

class Connection;

struct TopLevelWindow {
    std::uint32_t window = 0;     // the client window under a window manager, else the root's child
    std::uint32_t rootChild = 0;  // what the server moves: the manager's frame, or the window itself
    QRect frame;                  // the root child's outer rectangle, in root pixels
    bool managed = false;         // moved by asking the window manager
};

struct MonitorMove {
    QRect before;  // root pixels
    QPoint delta;
};

// With a window manager that moves windows on request: its clients (`_NET_CLIENT_LIST`) and
// the mapped override-redirect windows beside them; else every mapped child of the root.
std::vector<TopLevelWindow> topLevelWindows(Connection& connection);

// How far a window moves: as far as the first monitor that holds its frame's centre; nothing
// when that monitor did not move or none holds it.
std::optional<QPoint> windowShift(QRect frame, const std::vector<MonitorMove>& moves);

// Moves the windows that `windowShift` moves and waits until the server reported each at its
// new place, gone, or until `deadlineSeconds` passed. Returns how many did not arrive in time.
int moveWindows(Connection& connection, const std::vector<TopLevelWindow>& windows,
                const std::vector<MonitorMove>& moves, double deadlineSeconds);

}  // namespace qm::x11
