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
// What shows of the process's own windows is painted black in complete frames (OwnWindows,
// x11::OwnWindowArea, followed from the server's events): windows of other programs that drew
// above them stay in the picture. GetImage leaves
// the cursor out; a stream that shows it reads it through XFixes on every tick, paints it over
// the frame (above the blackened windows: the pointer is above every window) and counts a move
// or a new image of it on the monitor as drawing.

#include "Platform/Screen/DisplayGeometry.h"
#include "Platform/Screen/FrameSource.h"

#include <QString>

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
    std::vector<DisplayLabel> labels() override;
    Result<std::unique_ptr<FrameStream>> start(const StreamSettings& settings, SerialQueue& queue,
                                               FrameHandler onFrame) override;

    // The displays as one snapshot, refreshed on RandR notifications; empty without a server.
    GeometrySnapshot geometry() const;

    // Times the display list was read again after a RandR notification (for tests).
    std::uint64_t displayListUpdates() const;

    // The display watcher behind `displays()`, for those that change the displays and must see
    // the list again at once or follow its changes (the display mover). Null without a server.
    std::shared_ptr<x11::MonitorList> monitorList() const { return monitors_; }

private:
    class Stream;

    QString display_;
    OwnWindows* ownWindows_;
    std::shared_ptr<x11::MonitorList> monitors_;
    std::optional<Error> openError_;
};

}  // namespace qm
