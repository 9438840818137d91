#pragma once
// Tells whether anything was drawn in a rectangle of the screen since the last look, from the
// DAMAGE extension's reports on the root window (which cover every window on it). The reports
// arrive as events on the connection; reading them costs no round trip.

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>

namespace qm::x11 {

class Connection;

// What else follows the events of the same connection: each drawn area and every other event,
// in the order the server sent them.
class EventFollower {
public:
    virtual ~EventFollower() = default;
    virtual void drawn(QRect rootArea) = 0;
    virtual void event(const xcb_generic_event_t& event) = 0;
};

class DamageWatch {
public:
    explicit DamageWatch(Connection& connection);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Reads the events that came in and says whether a report touched `rootRect`; `follower`
    // (when given) sees every event. The rest is dropped.
    bool changedSinceLastLook(QRect rootRect, EventFollower* follower = nullptr);

private:
    Connection& connection_;
    std::uint32_t damage_;
    std::uint8_t notifyEvent_;
};

}  // namespace qm::x11
