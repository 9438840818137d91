#pragma once
// The host's 16 ms pointer pump: each tick samples the host pointer and sends its position to
// the viewers of the display under it. Ticks run on "broadcast.cursor" and reach the routing
// table through the router, held weakly, so the coordinator is never released on that thread.

#include "App/BroadcastRouter.h"
#include "Platform/Async/Clock.h"

#include <memory>

namespace qm {

class CursorPump {
public:
    CursorPump(std::weak_ptr<BroadcastRouter> router, PacketSend send, Clock& clock)
        : router_(std::move(router)), send_(std::move(send)), clock_(clock) {}
    virtual ~CursorPump() = default;

    // One sample and its messages; only on "broadcast.cursor".
    virtual void tick() {}

protected:
    std::weak_ptr<BroadcastRouter> router_;
    PacketSend send_;
    Clock& clock_;
};

}  // namespace qm
