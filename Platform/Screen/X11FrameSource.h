#pragma once
// The frame source of an X11 session. Displays are the RandR 1.5 monitors (X11MonitorList);
// a stream reads its monitor's rectangle of the root window through MIT-SHM at up to the
// asked rate, one grab at a time on the capture's queue, over a connection of its own.
//
// Each tick of a stream:
// - monitor gone, or the grab fails: nothing is delivered (the watchdog sees the stall);
// - first tick, a frame asked for, the monitor moved or resized, or DAMAGE reports drawing in
//   the monitor's rectangle: a complete frame at the monitor's current size (the encoder
//   scales it to the size fixed at start);
// - otherwise: an idle delivery, a sign of life that costs no grab.
// The process's own windows are painted black in complete frames (OwnWindows). The cursor is
// not in the picture: GetImage leaves it out.

#include "Platform/Screen/DisplayGeometry.h"
#include "Platform/Screen/FrameSource.h"

#include <QString>

#include <functional>
#include <memory>

namespace qm {

class OwnWindows;

namespace x11 {
class MonitorList;
}

class X11FrameSource final : public FrameSource {
public:
    // `display` is ":N", or empty for $DISPLAY. The connection is made here; when it fails,
    // `displays()` and `start()` give its error and no display exists.
    explicit X11FrameSource(QString display = {}, OwnWindows* ownWindows = nullptr);
    ~X11FrameSource() override;

    // The process's source, on $DISPLAY, painting the process's own windows black.
    static X11FrameSource& shared();

    Result<std::vector<CaptureDisplay>> displays() override;
    std::optional<QRect> bounds(std::uint32_t display) override;
    Result<std::unique_ptr<FrameStream>> start(const StreamSettings& settings, SerialQueue& queue,
                                               FrameHandler onFrame) override;

    // The displays as one snapshot, refreshed on RandR notifications; empty without a server.
    GeometrySnapshot geometry() const;

    // Times the display list was read again after a RandR notification (for tests).
    std::uint64_t displayListUpdates() const;

    // Reads the display list again and returns once the new one is in place: after a change
    // this process made on another connection. A round trip: never on the GUI thread, never
    // while holding a server grab.
    void refreshDisplays();

    // `handler` runs on the display watcher's thread after every change of the display list;
    // it must only post elsewhere (x11::MonitorList::subscribe). Dropping the result removes
    // it. Null when there is no server.
    std::shared_ptr<void> onDisplaysChanged(std::function<void()> handler);

private:
    class Stream;

    QString display_;
    OwnWindows* ownWindows_;
    std::shared_ptr<x11::MonitorList> monitors_;
    std::optional<Error> openError_;
};

}  // namespace qm
