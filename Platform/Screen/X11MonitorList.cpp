/*
 * Watches an X server's RandR 1.5 monitors on a connection of its own and publishes each read as
 * immutable snapshots (`monitors_`, `geometry_`), swapped together under `lock_`. After the
 * constructor's first read, only the watcher thread touches the connection. It sleeps on the
 * connection and two eventfds: a write to `wakeFd_` ends it, and a write to `refreshFd_` asks for
 * a read that answers `refreshNow()` tickets. Each read goes through `publish`, which calls the
 * subscribed handlers under the listeners' lock. When the server is lost, an empty list is
 * published and waiting callers are released.
 */
#include "Platform/Screen/X11MonitorList.h"

#include "Platform/Screen/Edid.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11EventWait.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qm::x11 {

namespace {

QString atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    Freed<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)};
    // A failed query gives an empty name.
    if (!reply)
        return {};
    return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

std::optional<QString> edidName(xcb_connection_t* c, xcb_randr_output_t output, xcb_atom_t edid)
{
    if (edid == XCB_ATOM_NONE)
        return std::nullopt;
    // 128 words: a base block and one extension, more than the product name needs.
    Freed<xcb_randr_get_output_property_reply_t> reply{xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edid, XCB_ATOM_ANY, 0, 128, 0, 0), nullptr)};
    // EDID is a byte property: a missing property or any other format gives no product name, so
    // monitorName falls back to the output's name.
    if (!reply || reply->format != 8)
        return std::nullopt;
    const QByteArray bytes(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
                           xcb_randr_get_output_property_data_length(reply.get()));
    return edidProductName(bytes);
}

// What people call a monitor: its first output's EDID product name, else that output's name,
// else the monitor's own name.
QString monitorName(xcb_connection_t* c, const xcb_randr_monitor_info_t* monitor, xcb_atom_t edid)
{
    if (xcb_randr_monitor_info_outputs_length(monitor) > 0) {
        // Only the first output is consulted, even for a monitor spanning several.
        const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(monitor)[0];
        if (std::optional<QString> product = edidName(c, output, edid))
            return *product;
        Freed<xcb_randr_get_output_info_reply_t> info{
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr)};
        if (info && info->name_len > 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                     info->name_len);
    }
    return atomName(c, monitor->name);
}

xcb_atom_t edidAtom(xcb_connection_t* c)
{
    static constexpr char name[] = "EDID";
    // With only_if_exists set, the server answers XCB_ATOM_NONE when the atom was never interned,
    // and edidName then skips the property query. `sizeof name - 1` leaves out the terminating
    // NUL.
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

std::vector<DisplayLabel> labelsOf(const std::vector<Monitor>& monitors)
{
    std::vector<DisplayLabel> labels;
    labels.reserve(monitors.size());
    for (const Monitor& m : monitors)
        labels.push_back(DisplayLabel{m.id, m.name, m.primary});
    return labels;
}

std::vector<CaptureDisplay> displaysOf(const std::vector<Monitor>& monitors)
{
    // Without a primary the origin stays (0, 0), so bounds stay in root coordinates.
    QPoint origin(0, 0);
    for (const Monitor& m : monitors)
        if (m.primary) {
            origin = m.rootRect.topLeft();
            break;
        }
    std::vector<CaptureDisplay> displays;
    displays.reserve(monitors.size());
    for (const Monitor& m : monitors)
        displays.push_back(CaptureDisplay{m.id, m.rootRect.translated(-origin)});
    return displays;
}

Result<std::unique_ptr<MonitorList>> MonitorList::open(const QString& display)
{
    Result<std::unique_ptr<Connection>> connection = Connection::open(display, needRandr15);
    if (!connection)
        return connection.error();
    std::unique_ptr<MonitorList> list(new MonitorList(std::move(connection).value()));
    // The constructor has already run and skipped the watcher. Dropping `list` here closes
    // whichever eventfd did open.
    if (list->wakeFd_ < 0 || list->refreshFd_ < 0)
        return x11Error(errno, QStringLiteral("Could not set up the watch of the X server's screens."));
    return list;
}

MonitorList::MonitorList(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      refreshFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The selections go out before the first GetMonitors, so a change after that read arrives as
    // an event instead of being lost.
    xcb_randr_select_input(connection_->get(), connection_->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);  // a monitor's EDID, hence its name
    // Client monitors coming and going, and a new primary, show only as the root window's
    // ConfigureNotify.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_->get(), connection_->root(), XCB_CW_EVENT_MASK, &rootEvents);
    // This runs before the watcher exists, so the connection is never used by two threads at once,
    // and no handler is subscribed yet.
    refresh(false);
    if (wakeFd_ >= 0 && refreshFd_ >= 0) {
        watching_ = true;
        watcher_ = std::thread([this] { watch(); });
    }
}

MonitorList::~MonitorList()
{
    if (watcher_.joinable()) {
        // The write makes the watcher's poll report `wakeFd_`, and the watcher returns. A watcher
        // that already ended on a lost server is simply joined.
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
        watcher_.join();
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (refreshFd_ >= 0)
        ::close(refreshFd_);
}

std::vector<Monitor> MonitorList::monitors() const
{
    std::lock_guard guard(lock_);
    return *monitors_;
}

std::optional<QRect> MonitorList::rootRect(std::uint32_t id) const
{
    // Only the pointer is copied under the lock. The vector is never modified after it is
    // published, so scanning it unlocked is unaffected by a concurrent publish.
    std::shared_ptr<const std::vector<Monitor>> monitors;
    {
        std::lock_guard guard(lock_);
        monitors = monitors_;
    }
    for (const Monitor& m : *monitors)
        if (m.id == id)
            return m.rootRect;
    return std::nullopt;
}

GeometrySnapshot MonitorList::geometry() const
{
    std::lock_guard guard(lock_);
    return geometry_;
}

void MonitorList::publish(std::vector<Monitor> monitors, bool serverChanged)
{
    auto geometry = std::make_shared<DisplayGeometry>();
    geometry->displays = displaysOf(monitors);
    for (const Monitor& m : monitors)
        if (m.primary) {
            geometry->rootOrigin = m.rootRect.topLeft();
            break;
        }
    auto list = std::make_shared<const std::vector<Monitor>>(std::move(monitors));
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        // The first publish always counts as a change. A new EDID name changes the list but not
        // the geometry, and still counts.
        changed = !geometry_ || *geometry_ != *geometry || !monitors_ || *monitors_ != *list;
        monitors_ = std::move(list);
        geometry_ = std::move(geometry);
    }
    // Without either condition, no handler runs for this read.
    if (!changed && !serverChanged)
        return;
    std::lock_guard guard(listeners_->lock);
    for (const auto& [id, handler] : listeners_->handlers)
        if (changed || handler.when == Notify::serverChanged)
            handler.call();
}

MonitorList::Subscription MonitorList::subscribe(std::function<void()> handler, Notify when)
{
    std::shared_ptr<Listeners> listeners = listeners_;
    int id = 0;
    {
        std::lock_guard guard(listeners->lock);
        // Ids only grow, so erasing one subscription never removes another's handler.
        id = listeners->next++;
        listeners->handlers.emplace(id, Handler{std::move(handler), when});
    }
    // The subscription may outlive the list: it holds the listeners, not the list.
    return Subscription(nullptr, [listeners, id](void*) {
        std::lock_guard guard(listeners->lock);
        listeners->handlers.erase(id);
    });
}

void MonitorList::refreshNow()
{
    std::unique_lock guard(refreshLock_);
    if (!watching_)
        return;
    // Example: two callers take tickets 3 and 4 before the watcher reads the eventfd. That read
    // records 4, and one refresh releases both.
    const std::uint64_t ticket = ++refreshesAsked_;
    const std::uint64_t one = 1;
    // eventfd writes add to one counter, so several requests cost a single wake-up.
    [[maybe_unused]] ssize_t written = ::write(refreshFd_, &one, sizeof one);
    // Also returns once the watcher stops, so a caller never waits forever after the server is
    // lost, though it then gets no fresh read.
    refreshed_.wait(guard, [&] { return refreshesDone_ >= ticket || !watching_; });
}

void MonitorList::stopWatching()
{
    std::lock_guard guard(refreshLock_);
    watching_ = false;
    refreshed_.notify_all();
}

void MonitorList::refresh(bool serverChanged)
{
    xcb_connection_t* c = connection_->get();
    std::vector<Monitor> fresh;
    // Interned again on every read, at the cost of one round trip.
    const xcb_atom_t edid = edidAtom(c);
    Freed<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), nullptr)};
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            // Monitors without a name atom, or with zero size, are skipped.
            if (m->name != 0 && m->width > 0 && m->height > 0)
                fresh.push_back(Monitor{m->name, QRect(m->x, m->y, m->width, m->height), m->primary != 0,
                                        monitorName(c, m, edid)});
        }
    }
    // A failed query (server gone) leaves no monitors: every display counts as gone.
    publish(std::move(fresh), serverChanged);
    updates_.fetch_add(1);
}

void MonitorList::watch()
{
    pthread_setname_np(pthread_self(), "x11.monitors");
    // RandR event codes are offsets from this base, which the server assigns.
    const std::uint8_t randrBase = connection_->firstEvent(&xcb_randr_id);
    while (!connection_->broken()) {
        bool changed = false;
        bool serverChanged = false;
        pollfd others[2] = {{wakeFd_, POLLIN, 0}, {refreshFd_, POLLIN, 0}};
        // What refresh()'s round trips read into xcb's queue is taken here, before any sleep.
        const int taken = takeEventsOrWait(*connection_, [&](const xcb_generic_event_t& event) {
            // 0x7f clears the bit that marks events delivered through SendEvent.
            const std::uint8_t type = event.response_type & 0x7f;
            serverChanged |= type == randrBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                             type == randrBase + XCB_RANDR_NOTIFY || type == XCB_CONFIGURE_NOTIFY;
        }, others);
        changed = serverChanged;
        // A failed poll ends the loop as a lost server would, publishing no monitors.
        if (taken < 0)
            break;
        // A stop request takes priority over any refresh asked for in the same wake-up.
        if (others[0].revents) {
            stopWatching();
            return;
        }
        std::uint64_t asked = 0;  // the refreshNow() calls this read answers
        if (others[1].revents) {
            std::uint64_t count = 0;
            // Reading a non-semaphore eventfd resets its counter; the count itself is not needed,
            // only the current ticket.
            [[maybe_unused]] ssize_t got = ::read(refreshFd_, &count, sizeof count);
            std::lock_guard guard(refreshLock_);
            // Read after the eventfd was drained: every ticket counted here was issued before the
            // refresh below, so that read follows the caller's change. A write that arrives later
            // leaves the counter set and only costs one more read.
            asked = refreshesAsked_;
            changed = true;
        }
        if (changed)
            refresh(serverChanged);
        if (asked) {
            std::lock_guard guard(refreshLock_);
            // max keeps the count from moving back if tickets arrive out of order.
            refreshesDone_ = std::max(refreshesDone_, asked);
            refreshed_.notify_all();
        }
    }
    // The server is gone: no display exists any more.
    publish({}, false);
    updates_.fetch_add(1);
    stopWatching();
}

}  // namespace qm::x11
