#include "Platform/Screen/X11DamageWatch.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace qm::x11 {

DamageWatch::DamageWatch(Connection& connection)
    : connection_(connection),
      damage_(xcb_generate_id(connection.get())),
      notifyEvent_(std::uint8_t(connection.firstEvent(&xcb_damage_id) + XCB_DAMAGE_NOTIFY))
{
    // Raw rectangles: every drawing is reported as it happens and nothing has to be cleared.
    xcb_connection_t* c = connection_.get();
    xcb_damage_create(c, damage_, connection_.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // Creating it reports the whole screen as drawn; a round trip brings that report in, and it
    // is dropped: the first grab after a start is complete anyway.
    connection_.roundTrip();
    changedSinceLastLook(QRect());
}

DamageWatch::~DamageWatch()
{
    if (!connection_.broken()) {
        xcb_damage_destroy(connection_.get(), damage_);
        xcb_flush(connection_.get());
    }
}

bool DamageWatch::changedSinceLastLook(QRect rootRect, EventFollower* follower)
{
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        if ((event->response_type & 0x7f) == notifyEvent_) {
            const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            if (notify->damage == damage_) {
                const QRect area(notify->geometry.x + notify->area.x, notify->geometry.y + notify->area.y,
                                 notify->area.width, notify->area.height);
                changed |= area.intersects(rootRect);
                if (follower)
                    follower->drawn(area);
            }
        } else if (follower) {
            follower->event(*event);
        }
        std::free(event);
    }
    return changed;
}

}  // namespace qm::x11
