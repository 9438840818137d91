/*
 * Passes every event already in xcb's queue to `take`, then polls the connection's descriptor
 * together with the caller's descriptors. The poll uses a zero timeout when something was already
 * taken, and the queue is drained again only when the connection turned readable.
 */
#include "Platform/Screen/X11EventWait.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qm::x11 {

namespace {

int takeAll(xcb_connection_t* c, const std::function<void(const xcb_generic_event_t&)>& take)
{
    int taken = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        take(*event);
        // xcb_poll_for_event gives each event to the caller, so it is freed here once `take`
        // returns.
        std::free(event);
        ++taken;
    }
    return taken;
}

}  // namespace

int takeEventsOrWait(Connection& connection, const std::function<void(const xcb_generic_event_t&)>& take,
                     std::span<pollfd> others, int timeoutMs)
{
    xcb_connection_t* c = connection.get();
    int taken = takeAll(c, take);
    std::vector<pollfd> fds;
    fds.reserve(others.size() + 1);
    fds.push_back({connection.fileDescriptor(), POLLIN, 0});
    fds.insert(fds.end(), others.begin(), others.end());
    const int polled = ::poll(fds.data(), nfds_t(fds.size()), taken > 0 ? 0 : timeoutMs);
    if (polled < 0 && errno != EINTR)
        return -1;
    for (std::size_t i = 0; i < others.size(); ++i)
        others[i].revents = polled > 0 ? fds[i + 1].revents : 0;
    if (polled > 0 && fds[0].revents)
        taken += takeAll(c, take);
    return taken;
}

}  // namespace qm::x11
