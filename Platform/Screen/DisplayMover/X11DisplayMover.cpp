/*
 * Moves a display on an X server through RandR, with each move run in call order on the engine's
 * serial queue and its own connection. Under a server grab, a move reads the layout, computes the
 * new arrangement with arrangeDrop, grows the screen to hold both layouts, and moves CRTCs and
 * monitors. Once the grab is released, windows follow their monitors, the screen shrinks under a
 * second grab, and the monitor list is refreshed to report the display's new bounds. Change
 * notifications from the monitor list are folded into one displaysChanged per post through the
 * shared changePosted flag.
 */
#include "Platform/Screen/DisplayMover/X11DisplayMover.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Async/QueueCall.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Screen/DisplayMover/X11OutputShift.h"
#include "Platform/Screen/DisplayMover/X11RandrLayout.h"
#include "Platform/Screen/DisplayMover/X11WindowMoves.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Screen/X11MonitorList.h"
#include "Platform/Screen/X11ServerGrab.h"

#include <QLoggingCategory>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace qm {

namespace {

Q_LOGGING_CATEGORY(moverLog, "quillimarch.screen")

// How long windows get to reach their new place before the screen shrinks under them.
constexpr double kWindowDeadline = 2.0;

// Gives the rect translated so that a primary monitor's top left becomes (0, 0). An unknown id
// gives a default QRect moved by the same amount.
QRect globalBounds(const x11::RandrLayout& layout, std::uint32_t display)
{
    QPoint origin(0, 0);
    QRect rect;
    for (const x11::MonitorState& m : layout.monitors) {
        if (m.primary && origin.isNull())
            origin = m.rect.topLeft();
        if (m.name == display)
            rect = m.rect;
    }
    return rect.translated(-origin);
}

// Only the rectangles and the monitor counts are compared, position by position. Names and primary
// flags are ignored.
bool sameMonitors(const x11::RandrLayout& a, const x11::RandrLayout& b)
{
    return std::equal(a.monitors.begin(), a.monitors.end(), b.monitors.begin(), b.monitors.end(),
                      [](const x11::MonitorState& x, const x11::MonitorState& y) { return x.rect == y.rect; });
}

}  // namespace

// The queued work captures the shared pointer, so the engine lives while that work runs.
struct X11DisplayMover::Engine {
    QString display;
    std::shared_ptr<x11::MonitorList> displays;  // the frame source's list; null without a server
    SerialQueue queue{QStringLiteral("display.mover")};
    std::unique_ptr<x11::Connection> connection;  // used only on `queue`, opened on first use
    // This is set by the first notification not yet delivered and cleared on the GUI thread just
    // before the signal.
    std::atomic<bool> changePosted{false};

    Result<QRect> move(std::uint32_t id, QPointF origin);
    Result<void> grow(x11::Connection& c, const x11::RandrLayout& before, const x11::RandrLayout& after, QSize grown);
    Result<QRect> settle(x11::Connection& c, const x11::RandrLayout& before, const x11::RandrLayout& after,
                         const std::vector<x11::TopLevelWindow>& windows, QSize grown, bool tracking, std::uint32_t id);
};

Result<QRect> X11DisplayMover::Engine::move(std::uint32_t id, QPointF origin)
{
    // A missing or broken connection is reopened on the queue's thread before a move. A failed
    // open returns its error and leaves the connection null, so the next move tries again.
    if (!connection || connection->broken()) {
        connection.reset();
        Result<std::unique_ptr<x11::Connection>> opened = x11::Connection::open(display, x11::needRandr15);
        if (!opened)
            return opened.error();
        connection = std::move(opened).value();
    }
    x11::Connection& c = *connection;

    std::optional<x11::RandrLayout> before, after;
    std::vector<x11::TopLevelWindow> windows;
    QSize grown;
    bool tracking = true;
    {
        // The grab keeps other clients from changing the layout between reading and writing it. It
        // is released at the closing brace, before settle, so that windows can move.
        x11::ServerGrab grab(c);
        Result<x11::RandrLayout> read = x11::RandrLayout::read(c);
        if (!read)
            return read.error();
        Result<Arrangement> arranged = arrangeDrop(read.value().displays(), id, origin, read.value().limits);
        if (!arranged)
            return arranged.error();
        before = std::move(read).value();
        after = before->arrangedAs(arranged.value(), id);
        // A drop that changes no monitor rectangle and no screen size returns without touching the
        // server.
        if (sameMonitors(*before, *after) && before->size == after->size)
            return globalBounds(*after, id);
        // Where the windows are before anything moves.
        windows = x11::topLevelWindows(c);
        // This is the union of both sizes: 3840x1080 before and 1920x2160 after gives 3840x2160,
        // so old and new places both fit while windows travel.
        grown = before->size.expandedTo(after->size);
        // The shift is worked out before anything changes, but it is recorded only after grow
        // succeeds, so a refused move records nothing.
        const QPoint shift = shiftAfterDrop(recordedOutputShift(c), *before, *after);
        if (Result<void> grew = grow(c, *before, *after, grown); !grew)
            return grew.error();
        recordOutputShift(c, shift);
        // A false value means the pointer areas were refused. It is reported once settle ends.
        tracking = x11::setPointerAreas(c, *after, grown);
    }
    return settle(c, *before, *after, windows, grown, tracking, id);
}

// Under the grab: the screen grows to hold both layouts, then CRTCs and client monitors move.
// A refusal puts back what was set.
Result<void> X11DisplayMover::Engine::grow(x11::Connection& c, const x11::RandrLayout& before,
                                           const x11::RandrLayout& after, QSize grown)
{
    // Panning is cleared before the resize. On failure, the moves and the size are put back in
    // reverse order, and their results are ignored so that the first error is returned.
    x11::clearPanning(c, before);
    Result<void> done = x11::setScreenSize(c, grown, before);
    if (done)
        done = x11::moveCrtcsAndMonitors(c, before, after);
    if (!done) {
        (void)x11::moveCrtcsAndMonitors(c, after, before);
        (void)x11::setScreenSize(c, before.size, before);
        x11::setPointerAreas(c, before, before.size);
    }
    return done;
}

// After the grab: windows follow their monitors, then the screen shrinks to the layout and the
// display list is read again.
Result<QRect> X11DisplayMover::Engine::settle(x11::Connection& c, const x11::RandrLayout& before,
                                              const x11::RandrLayout& after,
                                              const std::vector<x11::TopLevelWindow>& windows, QSize grown,
                                              bool tracking, std::uint32_t id)
{
    std::vector<x11::MonitorMove> moves;
    // Monitors are paired by index, so both layouts must list them in the same order; surplus
    // entries on either side are skipped. Each move carries the old rect and its offset.
    for (std::size_t i = 0; i < before.monitors.size() && i < after.monitors.size(); ++i)
        moves.push_back({before.monitors[i].rect, after.monitors[i].rect.topLeft() - before.monitors[i].rect.topLeft()});
    if (const int late = x11::moveWindows(c, windows, moves, kWindowDeadline); late > 0)
        qCInfo(moverLog, "%d windows did not reach their new place within %.1f s", late, kWindowDeadline);

    {
        x11::ServerGrab grab(c);
        QSize screen = grown;
        // A refused shrink is only logged: the screen stays grown and the move still succeeds.
        if (after.size != grown) {
            if (Result<void> shrunk = x11::setScreenSize(c, after.size, after); shrunk)
                screen = after.size;
            else
                qCWarning(moverLog, "%s", qPrintable(shrunk.error().text));
        }
        // A resize stretches the panning areas: set them again for the final size.
        tracking &= x11::setPointerAreas(c, after, screen);
    }
    // This round trip waits until the server has handled every request sent before it, so the
    // refreshed list sees the new layout.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    if (!tracking)
        x11::tellTrackingRefused();

    // Without a monitor list, or when the refreshed list lacks the id, bounds come from the
    // computed layout.
    if (!displays)
        return globalBounds(after, id);
    displays->refreshNow();
    if (std::optional<QRect> bounds = displays->geometry()->bounds(id))
        return *bounds;
    return globalBounds(after, id);
}

X11DisplayMover::X11DisplayMover(QString display, X11FrameSource& source, QObject* parent)
    : DisplayMover(parent), engine_(std::make_shared<Engine>())
{
    engine_->display = std::move(display);
    engine_->displays = source.monitorList();
    if (!engine_->displays)
        return;
    // Changes reach us on the display watcher's thread; several close together make one signal.
    Engine* engine = engine_.get();
    // The callback runs on the watcher's thread, and exchange lets only the first change of a
    // burst post. The flag is cleared before emitting, so a change arriving during the emit posts
    // again.
    subscription_ = engine_->displays->subscribe([this, engine] {
        if (!engine->changePosted.exchange(true))
            postTo(this, [this, engine] {
                engine->changePosted = false;
                emit displaysChanged();
            });
    });
}

X11DisplayMover::~X11DisplayMover()
{
    // First, so that no handler posts to this object any more.
    subscription_.reset();
}

X11DisplayMover& X11DisplayMover::shared()
{
    // It is created on the heap and never deleted.
    static X11DisplayMover* mover = new X11DisplayMover(QString(), X11FrameSource::shared());  // lives to the end
    return *mover;
}

QCoro::Task<Result<QRect>> X11DisplayMover::move(std::uint32_t display, QPointF origin)
{
    // The copy lets the queued lambda hold the engine for as long as it runs.
    std::shared_ptr<Engine> engine = engine_;
    auto work = callOn(engine->queue, this, [engine, display, origin] { return engine->move(display, origin); });
    Result<QRect> moved = co_await work;
    co_return moved;
}

}  // namespace qm
