#include "Platform/Screen/DisplayMover/X11RandrLayout.h"

#include "Platform/Screen/DisplayMover/X11CrtcRect.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11Properties.h"

#include <QLoggingCategory>
#include <QRegion>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include <sys/uio.h>

namespace qm::x11 {

namespace {

Q_LOGGING_CATEGORY(randrLog, "quillimarch.screen")

Error refusedBy(const char* what, int code = 0)
{
    return x11Error(code, QStringLiteral("The X server refused to %1.").arg(QLatin1String(what)));
}

const MonitorState* monitorNamed(const RandrLayout& layout, std::uint32_t name)
{
    for (const MonitorState& m : layout.monitors)
        if (m.name == name)
            return &m;
    return nullptr;
}

Result<void> setCrtcAt(Connection& connection, const RandrLayout& layout, const CrtcState& crtc)
{
    xcb_connection_t* c = connection.get();
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_randr_set_crtc_config_reply_t> reply{xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc.crtc, XCB_CURRENT_TIME, layout.configTimestamp, std::int16_t(crtc.rect.x()),
                                  std::int16_t(crtc.rect.y()), crtc.mode, crtc.rotation,
                                  std::uint32_t(crtc.outputs.size()), crtc.outputs.data()),
        &error)};
    if (error) {
        const int code = error->error_code;
        std::free(error);
        return refusedBy("move a screen", code);
    }
    if (!reply || reply->status != XCB_RANDR_SET_CONFIG_SUCCESS)
        return refusedBy("move a screen", reply ? reply->status : 0);
    return {};
}

// The panning areas we keep, in a root property, so that a later read (in this process or
// another of ours: the watcher, the start-up sweep) tells them apart from anyone else's: per
// CRTC, whether the area is ours or the user's, the screen size it was set with, and the area
// exactly as set. Anything else on a CRTC is the user's.
constexpr char kAreaRecord[] = "_QUILLIMARCH_POINTER_AREAS";
constexpr std::size_t kEntryWords = 16;
enum : std::uint32_t { kOurs = 1, kUsers = 2 };

struct RecordedArea {
    bool ours = false;
    QSize screen;
    PanningArea area;
};

std::uint32_t areaRecordAtom(xcb_connection_t* c) { return madeAtom(c, kAreaRecord); }

void appendEntry(std::vector<std::uint32_t>& words, std::uint32_t crtc, std::uint32_t kind, QSize screen,
                 const PanningArea& a)
{
    const auto word = [](int v) { return std::uint32_t(v); };
    words.insert(words.end(),
                 {crtc, kind, word(screen.width()), word(screen.height()), word(a.total.x()), word(a.total.y()),
                  word(a.total.width()), word(a.total.height()), word(a.tracking.x()), word(a.tracking.y()),
                  word(a.tracking.width()), word(a.tracking.height()), word(a.border.left()), word(a.border.top()),
                  word(a.border.right()), word(a.border.bottom())});
}

std::map<std::uint32_t, RecordedArea> recordedAreas(xcb_connection_t* c, xcb_window_t root)
{
    std::map<std::uint32_t, RecordedArea> areas;
    const std::uint32_t atom = areaRecordAtom(c);
    if (atom == 0)
        return areas;
    const std::vector<std::uint32_t> w = property32(c, root, atom, XCB_ATOM_CARDINAL);
    if (w.size() % kEntryWords != 0)
        return areas;
    const auto value = [](std::uint32_t v) { return int(std::int32_t(v)); };
    for (std::size_t i = 0; i < w.size(); i += kEntryWords) {
        if (w[i + 1] != kOurs && w[i + 1] != kUsers)
            continue;
        RecordedArea& r = areas[w[i]];
        r.ours = w[i + 1] == kOurs;
        r.screen = QSize(value(w[i + 2]), value(w[i + 3]));
        r.area.total = QRect(value(w[i + 4]), value(w[i + 5]), value(w[i + 6]), value(w[i + 7]));
        r.area.tracking = QRect(value(w[i + 8]), value(w[i + 9]), value(w[i + 10]), value(w[i + 11]));
        r.area.border = QMargins(value(w[i + 12]), value(w[i + 13]), value(w[i + 14]), value(w[i + 15]));
    }
    return areas;
}

void writeAreaRecord(Connection& connection, const std::vector<std::uint32_t>& words)
{
    xcb_connection_t* c = connection.get();
    const std::uint32_t atom = areaRecordAtom(c);
    if (atom == 0)
        return;
    if (words.empty())
        xcb_delete_property(c, connection.root(), atom);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection.root(), atom, XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(words.size()), words.data());
}

// The borders of ours (`oursFor`).
constexpr int kUnreached = -32767;
const QMargins kOurBorder(kUnreached, kUnreached, kUnreached, kUnreached);

// Our borders: no user sets a border no pointer reaches. The server zeroes the borders along an
// axis it stops panning along, so one of them is enough.
bool hasOurBorder(const PanningArea& area)
{
    const QMargins& b = area.border;
    return b.left() == kUnreached || b.top() == kUnreached || b.right() == kUnreached || b.bottom() == kUnreached;
}

// Who a CRTC's current area `now` belongs to, given what the record says of it.
void judgePanning(CrtcState& crtc, const PanningArea& now, const RecordedArea* recorded, QSize screen)
{
    crtc.panning = now;
    // Ours beyond doubt, whatever the record says: a CRTC switched off and on again may have lost
    // its entry, and a mode change fits ours to a larger mode.
    if (!now.isEmpty() && hasOurBorder(now)) {
        crtc.panningOurs = true;
        return;
    }
    if (recorded) {
        const bool asSet = now == recorded->area;
        const bool stretched = now == stretchedPanning(recorded->area, crtc.modeSize, recorded->screen, screen);
        if (recorded->ours && !now.isEmpty() && (asSet || stretched)) {
            crtc.panningOurs = true;
            return;
        }
        if (!recorded->ours && !asSet && stretched) {
            // A resize from outside stretched the user's: it is still the one the user set.
            crtc.users = recorded->area;
            crtc.usersScreen = recorded->screen;
            return;
        }
    }
    if (!now.isEmpty()) {
        crtc.users = now;
        crtc.usersScreen = screen;
    }
}

bool setPanning(Connection& connection, std::uint32_t crtc, const PanningArea& area)
{
    const QRect& total = area.total;
    const QRect& tracking = area.tracking;
    const QMargins& border = area.border;
    xcb_connection_t* c = connection.get();
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_randr_set_panning_reply_t> reply{xcb_randr_set_panning_reply(
        c,
        xcb_randr_set_panning(c, crtc, XCB_CURRENT_TIME, std::uint16_t(total.x()), std::uint16_t(total.y()),
                              std::uint16_t(total.width()), std::uint16_t(total.height()), std::uint16_t(tracking.x()),
                              std::uint16_t(tracking.y()), std::uint16_t(tracking.width()),
                              std::uint16_t(tracking.height()), std::int16_t(border.left()),
                              std::int16_t(border.top()), std::int16_t(border.right()), std::int16_t(border.bottom())),
        &error)};
    const bool failed = error != nullptr;
    std::free(error);
    return !failed && reply && reply->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

// Ours on `crtc`: its own rectangle (so nothing pans), the pointer tracked over the whole screen,
// and borders that no pointer position reaches: a CRTC under a transform is not held inside its
// area, and would pan with any border of 0 or more. No user sets such borders, so they also mark
// the area as ours beyond doubt, however the server stretched it.
PanningArea oursFor(const CrtcState& crtc, QSize screen)
{
    return PanningArea{crtc.rect, QRect(QPoint(0, 0), screen), kOurBorder};
}

// The one CRTC that carries our tracking area: the primary's, else the first without the user's
// area. One is enough for the pointer to go anywhere on the screen, and each CRTC that has a
// panning area is held inside it by the server, so only this one cannot be moved from outside.
const CrtcState* pointerCarrier(const RandrLayout& layout)
{
    const CrtcState* first = nullptr;
    for (const CrtcState& crtc : layout.crtcs) {
        if (crtc.pannedByOthers())
            continue;
        if (!first)
            first = &crtc;
        for (const MonitorState& m : layout.monitors)
            if (m.primary && std::any_of(m.outputs.begin(), m.outputs.end(), [&](std::uint32_t o) {
                    return std::find(crtc.outputs.begin(), crtc.outputs.end(), o) != crtc.outputs.end();
                }))
                return &crtc;
    }
    return first;
}

// Puts back the user's areas that a resize from outside stretched; false for a CRTC the server
// refused (the screen does not hold the area now).
std::map<std::uint32_t, bool> restoreUsersPanning(Connection& connection, const RandrLayout& layout)
{
    std::map<std::uint32_t, bool> restored;
    for (const CrtcState& crtc : layout.crtcs)
        if (crtc.usersStretched())
            restored[crtc.crtc] = setPanning(connection, crtc.crtc, *crtc.users);
    return restored;
}

// CRTCs switched off: ours is taken off (it would pull the CRTC back to its old place when it is
// switched on elsewhere) and stays on record only where the server refused; the user's stays on
// record until the CRTC is seen again.
void tidyOffCrtcs(Connection& connection, const RandrLayout& layout, std::vector<std::uint32_t>& record)
{
    for (const OffCrtc& off : layout.off) {
        if (off.ours && setPanning(connection, off.crtc, PanningArea{}))
            continue;
        appendEntry(record, off.crtc, off.ours ? kOurs : kUsers, off.screen, off.panning);
    }
}

}  // namespace

Result<RandrLayout> RandrLayout::read(Connection& connection)
{
    xcb_connection_t* c = connection.get();
    const xcb_window_t root = connection.root();
    RandrLayout layout;

    Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr)};
    Freed<xcb_randr_get_screen_size_range_reply_t> range{
        xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, root), nullptr)};
    Freed<xcb_randr_get_screen_resources_current_reply_t> resources{xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr)};
    Freed<xcb_randr_get_monitors_reply_t> monitors{
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr)};
    if (!geometry || !range || !resources || !monitors)
        return x11Error(0, QStringLiteral("The X server did not tell where its screens are."));
    layout.size = QSize(geometry->width, geometry->height);
    layout.limits.minimum = QSize(range->min_width, range->min_height);
    layout.limits.maximum = QSize(std::min<int>(range->max_width, 32767), std::min<int>(range->max_height, 32767));
    layout.configTimestamp = resources->config_timestamp;

    // A CRTC shows its mode's size under its rotation and transform (X11CrtcRect). Its info
    // gives the panning area instead where one is set, and a resize by another program can
    // stretch that over the displays beside it.
    std::map<std::uint32_t, QSize> modeSizes;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources.get()); ++i)
        modeSizes[modes[i].id] = QSize(modes[i].width, modes[i].height);
    const std::map<std::uint32_t, RecordedArea> recorded = recordedAreas(c, root);

    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
    std::vector<xcb_randr_get_crtc_transform_cookie_t> transformCookies;
    std::vector<xcb_randr_get_panning_cookie_t> panningCookies;
    for (int i = 0; i < crtcCount; ++i) {
        cookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], layout.configTimestamp));
        transformCookies.push_back(xcb_randr_get_crtc_transform(c, crtcs[i]));
        panningCookies.push_back(xcb_randr_get_panning(c, crtcs[i]));
    }
    for (int i = 0; i < crtcCount; ++i) {
        Freed<xcb_randr_get_crtc_info_reply_t> info{xcb_randr_get_crtc_info_reply(c, cookies[i], nullptr)};
        // Unanswered (a server without transforms or panning): none.
        Freed<xcb_randr_get_crtc_transform_reply_t> transform{
            xcb_randr_get_crtc_transform_reply(c, transformCookies[i], nullptr)};
        Freed<xcb_randr_get_panning_reply_t> panning{xcb_randr_get_panning_reply(c, panningCookies[i], nullptr)};
        if (!info)
            return x11Error(0, QStringLiteral("The X server did not tell where its screens are."));
        PanningArea now;
        if (panning && (panning->width > 0 || panning->height > 0))
            now = PanningArea{QRect(panning->left, panning->top, panning->width, panning->height),
                              QRect(panning->track_left, panning->track_top, panning->track_width, panning->track_height),
                              QMargins(panning->border_left, panning->border_top, panning->border_right,
                                       panning->border_bottom)};
        const auto found = recorded.find(crtcs[i]);
        const RecordedArea* entry = found != recorded.end() ? &found->second : nullptr;
        if (info->mode == XCB_NONE || info->num_outputs == 0) {
            if (!now.isEmpty())
                layout.off.push_back(OffCrtc{crtcs[i], now, hasOurBorder(now) || (entry && entry->ours),
                                             entry ? entry->screen : layout.size});
            continue;
        }
        const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
        CrtcState crtc;
        crtc.crtc = crtcs[i];
        crtc.rect = QRect(QPoint(info->x, info->y), QSize(info->width, info->height));
        crtc.mode = info->mode;
        crtc.rotation = info->rotation;
        crtc.outputs.assign(outputs, outputs + info->num_outputs);
        if (const auto mode = modeSizes.find(info->mode); mode != modeSizes.end()) {
            crtc.modeSize = mode->second;
            crtc.rect = crtcRect(*info.get(), mode->second, transform.get());
        }
        judgePanning(crtc, now, entry, layout.size);
        layout.crtcs.push_back(std::move(crtc));
    }

    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (m->name == 0 || m->width == 0 || m->height == 0)
            continue;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
        layout.monitors.push_back(MonitorState{m->name, QRect(m->x, m->y, m->width, m->height),
                                               m->width_in_millimeters, m->height_in_millimeters, m->primary != 0,
                                               m->automatic != 0,
                                               std::vector<std::uint32_t>(outputs, outputs + m->nOutput)});
    }
    return layout;
}

std::vector<ArrangedDisplay> RandrLayout::displays() const
{
    std::vector<ArrangedDisplay> displays;
    for (const MonitorState& m : monitors)
        displays.push_back(ArrangedDisplay{m.name, m.rect, m.primary});
    return displays;
}

RandrLayout RandrLayout::arrangedAs(const Arrangement& arranged, std::uint32_t moved) const
{
    RandrLayout result = *this;
    result.size = arranged.screen;
    std::optional<QPoint> restMoved;
    std::map<std::uint32_t, QPoint> outputMoved;  // output -> how far its monitor moved
    for (std::size_t i = 0; i < result.monitors.size() && i < arranged.displays.size(); ++i) {
        MonitorState& m = result.monitors[i];
        const QPoint delta = arranged.displays[i].rect.topLeft() - m.rect.topLeft();
        m.rect.moveTopLeft(arranged.displays[i].rect.topLeft());
        if (m.name != moved && !restMoved)
            restMoved = delta;
        for (std::uint32_t output : m.outputs)
            outputMoved.emplace(output, delta);
    }
    if (!restMoved)
        restMoved = result.monitors.empty() ? QPoint() : arranged.displays.front().rect.topLeft() - monitors.front().rect.topLeft();
    for (CrtcState& crtc : result.crtcs) {
        QPoint delta = *restMoved;
        for (std::uint32_t output : crtc.outputs)
            if (auto found = outputMoved.find(output); found != outputMoved.end()) {
                delta = found->second;
                break;
            }
        crtc.rect.translate(delta);
        if (crtc.users)
            crtc.users = movedBy(*crtc.users, delta);
    }
    return result;
}

// SetMonitor takes the monitor with its outputs right behind it, as on the wire. libxcb-randr
// 1.15's xcb_randr_set_monitor leaves one of its iovecs unset (its length is stack garbage), so
// the request is sent here by hand.
Result<void> setMonitor(Connection& connection, const MonitorState& m)
{
    std::vector<std::uint8_t> buffer(sizeof(xcb_randr_monitor_info_t) + 4 * m.outputs.size());
    auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(buffer.data());
    info->name = m.name;
    info->primary = m.primary ? 1 : 0;
    info->automatic = 0;
    info->nOutput = std::uint16_t(m.outputs.size());
    info->x = std::int16_t(m.rect.x());
    info->y = std::int16_t(m.rect.y());
    info->width = std::uint16_t(m.rect.width());
    info->height = std::uint16_t(m.rect.height());
    info->width_in_millimeters = m.widthMm;
    info->height_in_millimeters = m.heightMm;
    if (!m.outputs.empty())
        std::memcpy(buffer.data() + sizeof(xcb_randr_monitor_info_t), m.outputs.data(), 4 * m.outputs.size());
    xcb_connection_t* c = connection.get();
    xcb_randr_set_monitor_request_t header{};
    header.window = connection.root();
    iovec parts[4];  // xcb uses the first two itself
    parts[2] = {&header, sizeof header};
    parts[3] = {buffer.data(), buffer.size()};
    xcb_protocol_request_t request{};
    request.count = 2;
    request.ext = &xcb_randr_id;
    request.opcode = XCB_RANDR_SET_MONITOR;
    request.isvoid = 1;
    const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return refusedBy("place a monitor", code);
    }
    return {};
}

void tellTrackingRefused()
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        qCWarning(randrLog, "The X server refused pointer tracking areas: the pointer cannot reach displays that "
                            "no screen shows.");
}

Result<void> setScreenSize(Connection& connection, QSize size, const RandrLayout& layout)
{
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto millimetres = [](int pixels, int setupPixels, int setupMm) {
        return std::uint32_t(setupPixels > 0 && setupMm > 0 ? double(pixels) * setupMm / setupPixels
                                                            : pixels * 25.4 / 96);
    };
    const xcb_void_cookie_t cookie = xcb_randr_set_screen_size_checked(
        c, connection.root(), std::uint16_t(size.width()), std::uint16_t(size.height()),
        millimetres(size.width(), screen->width_in_pixels, screen->width_in_millimeters),
        millimetres(size.height(), screen->height_in_pixels, screen->height_in_millimeters));
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return refusedBy("resize the screen", code);
    }
    for (const CrtcState& crtc : layout.crtcs)
        if (crtc.pannedByOthers())
            setPanning(connection, crtc.crtc, *crtc.users);
    return {};
}

void clearPanning(Connection& connection, const RandrLayout& layout)
{
    for (const CrtcState& crtc : layout.crtcs)
        if (!crtc.pannedByOthers())
            setPanning(connection, crtc.crtc, PanningArea{});
    std::vector<std::uint32_t> record;
    tidyOffCrtcs(connection, layout, record);
    writeAreaRecord(connection, record);
}

Result<void> moveCrtcsAndMonitors(Connection& connection, const RandrLayout& from, const RandrLayout& to)
{
    for (const CrtcState& crtc : to.crtcs) {
        const auto before = std::find_if(from.crtcs.begin(), from.crtcs.end(),
                                         [&](const CrtcState& b) { return b.crtc == crtc.crtc; });
        if (before != from.crtcs.end() && before->rect == crtc.rect)
            continue;
        // The server holds a CRTC inside its panning area: the user's area moves first, which
        // takes the CRTC along.
        if (crtc.users && before != from.crtcs.end() && before->users && !(*before->users == *crtc.users) &&
            !setPanning(connection, crtc.crtc, *crtc.users))
            return refusedBy("move a screen together with its panning area");
        if (Result<void> set = setCrtcAt(connection, to, crtc); !set)
            return set;
    }
    xcb_connection_t* c = connection.get();
    for (const MonitorState& m : to.monitors) {
        const MonitorState* before = monitorNamed(from, m.name);
        if (m.automatic || (before && before->rect == m.rect))
            continue;
        // One name belongs to one monitor only: the old one goes first, in the same grab.
        std::free(xcb_request_check(c, xcb_randr_delete_monitor_checked(c, connection.root(), m.name)));
        if (Result<void> set = setMonitor(connection, m); !set)
            return set;
    }
    return {};
}

QSize sizeHolding(const RandrLayout& layout)
{
    QSize size(1, 1);
    for (const CrtcState& crtc : layout.crtcs)
        size = size.expandedTo(QSize(crtc.rect.right() + 1, crtc.rect.bottom() + 1));
    for (const MonitorState& m : layout.monitors)
        size = size.expandedTo(QSize(m.rect.right() + 1, m.rect.bottom() + 1));
    return size.expandedTo(layout.limits.minimum);
}

bool hasUnshownMonitor(const RandrLayout& layout)
{
    QRegion shown;
    for (const CrtcState& crtc : layout.crtcs)
        // The user's pans over all of it; one panning along one axis only shows its rectangle.
        shown += crtc.users && !crtc.users->total.isEmpty() ? crtc.users->total : crtc.rect;
    return std::any_of(layout.monitors.begin(), layout.monitors.end(),
                       [&](const MonitorState& m) { return !QRegion(m.rect).subtracted(shown).isEmpty(); });
}

bool setPointerAreas(Connection& connection, const RandrLayout& layout, QSize screen)
{
    const std::map<std::uint32_t, bool> restored = restoreUsersPanning(connection, layout);
    if (!hasUnshownMonitor(layout)) {
        clearPanning(connection, layout);
        return true;
    }
    const CrtcState* carrier = pointerCarrier(layout);
    bool set = false;
    std::vector<std::uint32_t> record;
    tidyOffCrtcs(connection, layout, record);
    for (const CrtcState& crtc : layout.crtcs) {
        if (crtc.users) {
            const auto r = restored.find(crtc.crtc);
            const bool asSet = r == restored.end() || r->second;  // on the server as the user set it
            appendEntry(record, crtc.crtc, kUsers, asSet ? screen : crtc.usersScreen, *crtc.users);
        } else if (&crtc == carrier) {
            const PanningArea ours = oursFor(crtc, screen);
            set = setPanning(connection, crtc.crtc, ours);
            if (set)
                appendEntry(record, crtc.crtc, kOurs, screen, ours);
        } else if (!crtc.panning.isEmpty() && crtc.panningOurs) {
            setPanning(connection, crtc.crtc, PanningArea{});
        }
    }
    writeAreaRecord(connection, record);
    return set;
}

bool pointerAreasStale(const RandrLayout& layout)
{
    const bool needed = hasUnshownMonitor(layout);
    const CrtcState* carrier = needed ? pointerCarrier(layout) : nullptr;
    return std::any_of(layout.crtcs.begin(), layout.crtcs.end(), [&](const CrtcState& crtc) {
        if (crtc.users)
            return crtc.usersStretched();
        if (&crtc == carrier)
            return !(crtc.panning == oursFor(crtc, layout.size));
        return crtc.panningOurs;
    });
}

}  // namespace qm::x11
