#pragma once
// The identification flash: the overlay's green border runs through three flashes and fades
// out in 1.9 s, driven by its own 16 ms timer; at rest its opacity is 0. Held by the receiver;
// GUI thread only.

#include "App/VideoReceiver/VideoReceiverOverlay.h"
#include "Platform/Async/Clock.h"

#include <memory>

class QObject;

namespace qm {

class RepeatingTimer;

class IdentifyFlash final {
public:
    static constexpr double duration = 1.9;  // seconds

    // `context` (the owner, on the GUI thread) carries the timer.
    IdentifyFlash(Clock& clock, QObject* context, VideoReceiverOverlay& overlay);
    ~IdentifyFlash();
    IdentifyFlash(const IdentifyFlash&) = delete;
    IdentifyFlash& operator=(const IdentifyFlash&) = delete;

    // Starts the flash from the beginning, also while one runs.
    void start();
    // Ends it at once; the border is hidden.
    void stop();

private:
    void tick();

    Clock& clock_;
    QObject* context_;
    VideoReceiverOverlay& overlay_;
    std::unique_ptr<RepeatingTimer> timer_;
    double startedAt_ = 0;
};

}  // namespace qm
