#include "Platform/Screen/VirtualDisplay/X11VirtualDisplays.h"

#include "Platform/Async/SerialQueue.h"
#include "Platform/Screen/DisplayMover/X11RandrLayout.h"
#include "Platform/Screen/VirtualDisplay/X11DesktopPlacement.h"
#include "Platform/Screen/VirtualDisplay/X11DesktopRecord.h"
#include "Platform/Screen/VirtualDisplay/X11DesktopRemoval.h"
#include "Platform/Screen/VirtualDisplay/X11DesktopWatcher.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Screen/X11MonitorList.h"
#include "Platform/Screen/X11Properties.h"
#include "Platform/Screen/X11ServerGrab.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include <unistd.h>

namespace qm {

namespace {

// The four names a desktop may take, in order.
QByteArray nameTry(const QString& name, int attempt)
{
    return (attempt == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(attempt)).toUtf8();
}

std::uint32_t internAtom(x11::Connection& connection, const QByteArray& name)
{
    return x11::madeAtom(connection.get(), name.constData());
}

bool nameTaken(x11::Connection& connection, std::uint32_t atom)
{
    xcb_connection_t* c = connection.get();
    // Every monitor, active or not: a name belongs to one monitor only.
    x11::Freed<xcb_randr_get_monitors_reply_t> monitors{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 0), nullptr)};
    if (!monitors)
        return true;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it))
        if (it.data->name == atom)
            return true;
    return false;
}

Error refused(const QString& why)
{
    return x11::x11Error(0, why);
}

}  // namespace

struct X11VirtualDisplays::Engine {
    QString display;
    std::shared_ptr<x11::MonitorList> displays;  // the frame source's list; null without a server
    std::unique_ptr<x11::Connection> creating;   // GUI thread only, opened on first use
    SerialQueue queue{QStringLiteral("virtual.displays")};
    std::unique_ptr<x11::Connection> removing;  // on `queue` only, opened on first use
    std::mutex recordLock;                      // guards `mine` and the server's record of it
    std::vector<std::uint32_t> mine;            // made here and not yet removed
    std::set<std::uint32_t> leaving;            // being removed; GUI thread
    bool watching = false;                      // GUI thread
    PointerAreas pointerAreas;
    std::atomic<bool> placementAsked{false};  // a check of the desktops' places waits on `queue`

    static Result<void> ensure(std::unique_ptr<x11::Connection>& connection, const QString& display)
    {
        if (connection && !connection->broken())
            return {};
        connection.reset();
        Result<std::unique_ptr<x11::Connection>> opened = x11::Connection::open(display, x11::needRandr15);
        if (!opened)
            return opened.error();
        connection = std::move(opened).value();
        return {};
    }

    void record(x11::Connection& c, std::uint32_t added, std::uint32_t dropped)
    {
        std::lock_guard lock(recordLock);
        if (added)
            mine.push_back(added);
        if (dropped)
            std::erase(mine, dropped);
        x11::recordDesktops(c, ::getpid(), mine);
    }

    Result<std::uint32_t> make(x11::Connection& c, const QString& name, QSize points);
    void keepOnScreen();
    void refresh()
    {
        if (displays)
            queue.async([list = displays] { list->refreshNow(); });
    }
};

Result<std::uint32_t> X11VirtualDisplays::Engine::make(x11::Connection& c, const QString& name, QSize points)
{
    {
        std::lock_guard lock(recordLock);
        if (int(mine.size()) >= kMaximum)
            return refused(QStringLiteral("No more than %1 extended desktops can exist at once.").arg(kMaximum));
    }
    x11::ServerGrab grab(c);
    Result<x11::RandrLayout> read = x11::RandrLayout::read(c);
    if (!read)
        return read.error();
    const x11::RandrLayout& before = read.value();

    int right = 0;
    for (const x11::CrtcState& crtc : before.crtcs)
        right = std::max(right, crtc.rect.right() + 1);
    for (const x11::MonitorState& m : before.monitors)
        right = std::max(right, m.rect.right() + 1);
    const QRect rect(QPoint(right, 0), points);
    if (points.isEmpty() || rect.right() + 1 > before.limits.maximum.width() ||
        rect.height() > before.limits.maximum.height())
        return refused(QStringLiteral("The X server cannot hold a desktop of %1 × %2 beside its screens.")
                           .arg(points.width())
                           .arg(points.height()));

    std::uint32_t atom = 0;
    for (int attempt = 1; attempt <= 4 && atom == 0; ++attempt) {
        const std::uint32_t candidate = internAtom(c, nameTry(name, attempt));
        if (candidate != 0 && !nameTaken(c, candidate))
            atom = candidate;
    }
    if (atom == 0)
        return refused(QStringLiteral("Every name for the desktop “%1” is taken.").arg(name));

    x11::RandrLayout after = before;
    after.size = before.size.expandedTo(QSize(rect.right() + 1, rect.bottom() + 1));
    after.monitors.push_back(x11::MonitorState{atom, rect, std::uint32_t(points.width() * 25.4 / 96 + 0.5),
                                               std::uint32_t(points.height() * 25.4 / 96 + 0.5), false, false, {}});
    x11::clearPanning(c, before);
    Result<void> done = after.size != before.size ? x11::setScreenSize(c, after.size, before) : Result<void>{};
    if (done)
        done = x11::setMonitor(c, after.monitors.back());
    if (!done) {
        xcb_connection_t* xc = c.get();
        std::free(xcb_request_check(xc, xcb_randr_delete_monitor_checked(xc, c.root(), atom)));
        (void)x11::setScreenSize(c, before.size, before);
        x11::setPointerAreas(c, before, before.size);
        return done.error();
    }
    // Refused: the desktop can still be watched, pointed at and drawn on.
    if (!pointerAreas(c, after, after.size))
        x11::tellTrackingRefused();
    record(c, atom, 0);
    return atom;
}

// On `queue`: after the displays changed, whoever changed them, the desktops go back on the screen.
void X11VirtualDisplays::Engine::keepOnScreen()
{
    placementAsked = false;
    std::vector<std::uint32_t> ours;
    {
        std::lock_guard lock(recordLock);
        ours = mine;
    }
    if (ours.empty() || !ensure(removing, display))
        return;
    if (x11::keepDesktopsOnScreen(*removing, ours) && displays)
        displays->refreshNow();
}

X11VirtualDisplays::X11VirtualDisplays(QString display, X11FrameSource& source, PointerAreas pointerAreas)
    : engine_(std::make_shared<Engine>())
{
    engine_->display = std::move(display);
    engine_->pointerAreas = pointerAreas ? std::move(pointerAreas) : PointerAreas(&x11::setPointerAreas);
    engine_->displays = source.monitorList();
    if (engine_->displays) {
        // Changes reach us on the display watcher's thread; several close together make one check.
        // Every change the server tells of counts, even one that leaves every monitor where it
        // was: a mode change under a panning area shrinks the screen away from a desktop.
        std::weak_ptr<Engine> weak = engine_;
        subscription_ = engine_->displays->subscribe(
            [weak] {
                if (std::shared_ptr<Engine> engine = weak.lock(); engine && !engine->placementAsked.exchange(true))
                    engine->queue.async([weak] {
                        if (std::shared_ptr<Engine> engine = weak.lock())
                            engine->keepOnScreen();
                    });
            },
            x11::MonitorList::Notify::serverChanged);
    }
    // Desktops left by a process that is gone.
    engine_->queue.async([engine = engine_] {
        if (Engine::ensure(engine->removing, engine->display))
            x11::sweepAbandonedDesktops(*engine->removing);
    });
}

X11VirtualDisplays::~X11VirtualDisplays()
{
    subscription_.reset();  // first: no check is asked for any more
    std::vector<std::uint32_t> left;
    {
        std::lock_guard lock(engine_->recordLock);
        left = engine_->mine;
    }
    for (std::uint32_t id : left)
        remove(id);
    engine_->queue.drain();
}

namespace {

// Held through a pointer that is never destroyed: tearing the displays down needs their queue's
// event loop, which cannot run once the application object is gone, so it happens in
// `shutdownShared()` while the application still runs, never in static destruction.
std::shared_ptr<X11VirtualDisplays>& sharedDisplays()
{
    static auto* displays = new std::shared_ptr<X11VirtualDisplays>();
    return *displays;
}

}  // namespace

std::shared_ptr<X11VirtualDisplays> X11VirtualDisplays::shared()
{
    std::shared_ptr<X11VirtualDisplays>& displays = sharedDisplays();
    if (!displays)
        displays = std::make_shared<X11VirtualDisplays>(QString(), X11FrameSource::shared());
    return displays;
}

void X11VirtualDisplays::shutdownShared()
{
    sharedDisplays().reset();
}

Result<std::uint32_t> X11VirtualDisplays::create(const QString& name, QSize points)
{
    Engine& e = *engine_;
    if (Result<void> open = Engine::ensure(e.creating, e.display); !open)
        return open.error();
    if (!e.watching)
        e.watching = x11::startDesktopWatcher(e.display);
    Result<std::uint32_t> made = e.make(*e.creating, name, points);
    if (made) {
        // A name freed by an earlier removal gives the same identifier again: that one can go too.
        e.leaving.erase(made.value());
        e.refresh();
    }
    return made;
}

void X11VirtualDisplays::remove(std::uint32_t id)
{
    {
        std::lock_guard lock(engine_->recordLock);
        if (std::find(engine_->mine.begin(), engine_->mine.end(), id) == engine_->mine.end())
            return;
    }
    if (!engine_->leaving.insert(id).second)
        return;
    engine_->queue.async([engine = engine_, id] {
        if (Engine::ensure(engine->removing, engine->display)) {
            x11::removeDesktops(*engine->removing, {id});
            engine->record(*engine->removing, 0, id);
        }
        if (engine->displays)
            engine->displays->refreshNow();
    });
}

void X11VirtualDisplays::drain()
{
    engine_->queue.drain();
}

}  // namespace qm
