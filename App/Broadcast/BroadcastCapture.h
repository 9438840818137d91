#pragma once
// What the coordinator needs of one display's capture. `ScreenCapture` is the real one
// (through `screenCaptureFactory`); tests give fakes whose start and stop they complete by hand.

#include "Platform/Async/Clock.h"
#include "Platform/Async/Result.h"
#include "Platform/Screen/FrameSource.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace qm {

class BroadcastCapture {
public:
    virtual ~BroadcastCapture() = default;

    // Each finished video message, on the capture's encoder thread. Set before `start`.
    virtual void setOnPacket(std::function<void(const QByteArray&)> handler) = 0;
    // Called on the GUI thread when the captured display no longer exists.
    virtual void setOnDisplayGone(std::function<void()> handler) = 0;

    virtual QCoro::Task<Result<void>> start(std::uint32_t display, int maxWidth, std::int64_t bitrate) = 0;
    virtual QCoro::Task<> stop() = 0;

    // Steering; each only queues work on the capture's own queue, from any thread.
    virtual void pipeBackedUp() = 0;
    virtual void requestKeyframe() = 0;
    virtual void requestRefresh() = 0;
    virtual void acknowledge(std::uint64_t token) = 0;
};

using CaptureFactory = std::function<std::shared_ptr<BroadcastCapture>()>;
// The displays the system lists now (the fresh query after a display is lost).
using DisplayLister = std::function<Result<std::vector<CaptureDisplay>>()>;

}  // namespace qm

namespace qm {

class Diagnostics;

// Captures made as `ScreenCapture`s over `source`, and the display list of the same source.
CaptureFactory screenCaptureFactory(FrameSource& source, Clock& clock, Diagnostics& diagnostics);
DisplayLister screenDisplayLister(FrameSource& source);

}  // namespace qm
