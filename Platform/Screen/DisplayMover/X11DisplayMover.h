#pragma once
// The display mover of an X11 session, over RandR 1.5 on a connection and thread of its own
// ("display.mover"). A move, all on that thread:
// - under a server grab: read the CRTCs and monitors, work out the new arrangement
//   (DisplayArrangement), grow the screen to hold the old and the new one, set the CRTCs (one
//   with the user's panning area by moving that area), delete and set the client monitors
//   under their own names, record how far the outputs moved for desktops (X11OutputShift, so
//   that removing the desktops puts them back), and, where a monitor lies
//   outside every CRTC, give one CRTC a pointer tracking area over the whole screen (so the
//   pointer reaches it; `x11::setPointerAreas`);
// - after the grab (a window manager cannot move windows while we hold it): move every
//   top-level window whose centre was on a moved monitor by as much as its monitor moved, and
//   wait for the moves with a deadline;
// - then, in a second short grab, shrink the screen to the arrangement and set the tracking
//   areas again; and read the frame source's display list again before the move finishes.
// Nothing waits on another connection while a grab is held.

#include "Platform/Screen/DisplayMover/DisplayMover.h"

#include <QString>

#include <memory>

namespace qm {

class X11FrameSource;

class X11DisplayMover final : public DisplayMover {
    Q_OBJECT
public:
    // `display` is ":N", or empty for $DISPLAY. The display list of `source` is read again
    // after every move and tells of every change of the displays (the mover keeps that list,
    // so `source` may go first). A connection that cannot be made is the error of every move.
    X11DisplayMover(QString display, X11FrameSource& source, QObject* parent = nullptr);
    ~X11DisplayMover() override;

    // The process's mover, on $DISPLAY with X11FrameSource::shared(). GUI thread only.
    static X11DisplayMover& shared();

    QCoro::Task<Result<QRect>> move(std::uint32_t display, QPointF origin) override;

private:
    struct Engine;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<void> subscription_;  // to the display list's changes
};

}  // namespace qm
