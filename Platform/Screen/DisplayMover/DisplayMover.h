#pragma once
// Moving a display within the desktop arrangement: what the host screen's arrangement map calls
// when a tile is dropped. The X11 implementation is X11DisplayMover next to this file
// (`X11DisplayMover::shared()` is the process's, on $DISPLAY); tests use
// tests/fixtures/FakeDisplayMover.
//
// Coordinates are global points, as CaptureDisplay::bounds gives them: one X pixel per point,
// the primary display's top left at (0, 0), y growing downwards. A move keeps these rules:
// - The primary display stays at (0, 0): moving it moves every other display the opposite way.
// - The moved display is snapped to the nearest place where it shares an edge with another
//   display and overlaps none; a place that already does so is kept.
// - An origin that is not finite or lies outside -32768...32767, a display that does not
//   exist, or an arrangement the screen cannot hold changes nothing and fails.
// - Extended desktops (monitors without an output) keep their place in the arrangement and
//   their identifiers; windows on a display that moved move with it.
//
// Threads: create, call and destroy on the GUI thread. `move` returns at once: the work runs on
// the mover's own thread, and the task finishes on the GUI thread once the display list
// (FrameSource::displays) shows the new arrangement. Moves run one at a time in call order.
// `displaysChanged` is emitted on the GUI thread after the displays changed, whoever changed
// them (this process, another program, a screen plugged in); changes close together may come
// as one signal.

#include "Platform/Async/Result.h"

#include <QObject>
#include <QPointF>
#include <QRect>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace qm {

class DisplayMover : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DisplayMover() override = default;

    // Moves `display` (its identifier) so that its top left lies at `origin`, snapped as above.
    // Gives the display's bounds afterwards, in global points.
    virtual QCoro::Task<Result<QRect>> move(std::uint32_t display, QPointF origin) = 0;

signals:
    void displaysChanged();
};

}  // namespace qm
