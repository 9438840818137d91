#pragma once
// Holds the X server for the lifetime of the object: only its connection is served meanwhile,
// so nothing done while one lives may wait on another connection of ours.

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>

namespace qm::x11 {

class ServerGrab {
public:
    explicit ServerGrab(Connection& connection) : connection_(connection) { xcb_grab_server(connection_.get()); }
    ~ServerGrab()
    {
        xcb_ungrab_server(connection_.get());
        xcb_flush(connection_.get());
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Connection& connection_;
};

}  // namespace qm::x11
