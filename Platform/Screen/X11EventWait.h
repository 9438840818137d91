#pragma once
// Waiting for an X connection's events without losing a wake-up. Every reply xcb waits for
// reads whatever the socket holds, events included, into xcb's own queue: a thread that then
// sleeps in poll() on the connection's descriptor sleeps on an empty socket while those events
// wait, until some later event happens to arrive. So a wait takes what xcb holds first and
// sleeps only when that was nothing.

#include <xcb/xcb.h>

#include <poll.h>

#include <functional>
#include <span>

namespace qm::x11 {

class Connection;

// Hands every event that xcb holds or can read now to `take` (which must not free it). Then, only
// when there was none, sleeps in poll() until the connection or one of `others` is readable or
// `timeoutMs` passed (-1: no limit), and hands over what the connection brought. `others` get
// their revents either way (a poll without waiting when events were taken). Gives the number of
// events taken; -1 when poll failed.
int takeEventsOrWait(Connection& connection, const std::function<void(const xcb_generic_event_t&)>& take,
                     std::span<pollfd> others = {}, int timeoutMs = -1);

}  // namespace qm::x11
