#include "Platform/Input/X11InputPoster.h"

#include "Platform/Input/RootPoint.h"
#include "Platform/Input/X11InputDevices.h"
#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace qm::input {

namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
constexpr std::uint8_t kWheelAway = 4, kWheelToward = 5, kWheelLeft = 6, kWheelRight = 7;

std::optional<xcb_atom_t> atom(xcb_connection_t* c, const char* name)
{
    qm::x11::Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr)};
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return std::nullopt;
    return reply->atom;
}

// The 32-bit values of a root window property of type `type`.
std::vector<std::uint32_t> rootProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<std::uint32_t> values;
    qm::x11::Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, type, 0, 4096), nullptr)};
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

}  // namespace

Result<std::unique_ptr<X11InputPoster>> X11InputPoster::open(const QString& display,
                                                             std::function<GeometrySnapshot()> geometry)
{
    Result<std::unique_ptr<qm::x11::Connection>> connection = x11::openInputConnection(display);
    if (!connection)
        return connection.error();
    const std::optional<std::uint16_t> master = x11::clientPointer(*connection.value());
    if (!master)
        return qm::x11::x11Error(0, QStringLiteral("The X server has no pointer to post input through."));
    return std::unique_ptr<X11InputPoster>(
        new X11InputPoster(std::move(connection).value(), *master, std::move(geometry)));
}

X11InputPoster::X11InputPoster(std::unique_ptr<qm::x11::Connection> connection, std::uint16_t master,
                               std::function<GeometrySnapshot()> geometry)
    : connection_(std::move(connection)), master_(master), geometry_(std::move(geometry))
{
}

X11InputPoster::~X11InputPoster() = default;

bool X11InputPoster::broken() const { return connection_->broken(); }

void X11InputPoster::motion(QPointF at, QRect display)
{
    const GeometrySnapshot geometry = geometry_ ? geometry_() : nullptr;
    const QPoint root = rootPoint(at, display, geometry ? geometry->rootOrigin : QPoint());
    xcb_test_fake_input(connection_->get(), XCB_MOTION_NOTIFY, 0 /* absolute */, XCB_CURRENT_TIME,
                        connection_->root(), std::int16_t(root.x()), std::int16_t(root.y()), 0);
}

void X11InputPoster::move(QPointF at, QRect display)
{
    motion(at, display);
    flush();
}

void X11InputPoster::button(QPointF at, QRect display, Button button, bool down)
{
    motion(at, display);
    xcb_test_fake_input(connection_->get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        button == Button::left ? kLeftButton : kRightButton, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                        0);
    flush();
}

void X11InputPoster::click(std::uint8_t button, int times)
{
    for (int i = 0; i < times; ++i) {
        xcb_test_fake_input(connection_->get(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_->get(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
}

void X11InputPoster::scroll(int dx, int dy)
{
    const WheelClicks::Clicks clicks = wheel_.add(dx, dy);
    click(clicks.vertical > 0 ? kWheelAway : kWheelToward, std::abs(clicks.vertical));
    click(clicks.horizontal > 0 ? kWheelLeft : kWheelRight, std::abs(clicks.horizontal));
    flush();
}

DesktopSwitch X11InputPoster::switchDesktop(int step)
{
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    const auto supported = atom(c, "_NET_SUPPORTED");
    const auto current = atom(c, "_NET_CURRENT_DESKTOP");
    const auto count = atom(c, "_NET_NUMBER_OF_DESKTOPS");
    if (!supported || !current || !count)
        return DesktopSwitch::unsupported;
    const std::vector<std::uint32_t> features = rootProperty(c, root, *supported, XCB_ATOM_ATOM);
    if (std::find(features.begin(), features.end(), *current) == features.end())
        return DesktopSwitch::unsupported;
    const std::vector<std::uint32_t> desktops = rootProperty(c, root, *count, XCB_ATOM_CARDINAL);
    const std::vector<std::uint32_t> now = rootProperty(c, root, *current, XCB_ATOM_CARDINAL);
    if (desktops.empty() || now.empty())
        return DesktopSwitch::unsupported;
    const std::int64_t target = std::int64_t(now.front()) + step;
    if (target < 0 || target >= std::int64_t(desktops.front()))
        return DesktopSwitch::atEnd;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = root;
    event.type = *current;
    event.data.data32[0] = std::uint32_t(target);
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    flush();
    return DesktopSwitch::switched;
}

void X11InputPoster::sync() { connection_->roundTrip(); }

void X11InputPoster::flush()
{
    xcb_connection_t* c = connection_->get();
    xcb_flush(c);
    // Nothing here reads events; drop the errors a round trip may have queued.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c))
        std::free(event);
}

}  // namespace qm::input
