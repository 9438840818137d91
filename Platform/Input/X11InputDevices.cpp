#include "Platform/Input/X11InputDevices.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace qm::input::x11 {

using qm::x11::Freed;

namespace {

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

std::optional<xcb_atom_t> existingAtom(xcb_connection_t* c, const char* name)
{
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr)};
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return std::nullopt;
    return reply->atom;
}

}  // namespace

Result<std::unique_ptr<qm::x11::Connection>> openInputConnection(const QString& display)
{
    if (qgetenv("XDG_SESSION_TYPE").toLower() == "wayland")
        return qm::x11::x11Error(0, QStringLiteral("This is a Wayland session; remote control needs an X11 session."));
    Result<std::unique_ptr<qm::x11::Connection>> opened = qm::x11::Connection::open(display, 0);
    if (!opened)
        return opened.error();
    xcb_connection_t* c = opened.value()->get();
    if (!present(c, &xcb_test_id))
        return qm::x11::x11Error(0, QStringLiteral("The X server has no XTEST extension, so input cannot be posted."));
    Freed<xcb_test_get_version_reply_t> xtest{xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)};
    if (!xtest)
        return qm::x11::x11Error(0, QStringLiteral("The X server's XTEST extension does not answer."));
    if (!present(c, &xcb_input_id))
        return qm::x11::x11Error(0, QStringLiteral("The X server has no XInput extension, so local mouse use cannot be seen."));
    Freed<xcb_input_xi_query_version_reply_t> xi{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    if (!xi || xi->major_version < 2 || (xi->major_version == 2 && xi->minor_version < 2))
        return qm::x11::x11Error(0, QStringLiteral("The X server's XInput is older than 2.2, so local mouse use cannot be seen."));
    return opened;
}

std::optional<std::uint16_t> clientPointer(qm::x11::Connection& connection)
{
    xcb_connection_t* c = connection.get();
    Freed<xcb_input_xi_get_client_pointer_reply_t> current{
        xcb_input_xi_get_client_pointer_reply(c, xcb_input_xi_get_client_pointer(c, XCB_WINDOW_NONE), nullptr)};
    if (current && current->set)
        return current->deviceid;
    // Unset: XTest would pick the first master pointer. Make that choice explicit, so it stays.
    Freed<xcb_input_xi_query_device_reply_t> devices{
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER), nullptr)};
    if (!devices)
        return std::nullopt;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it))
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER) {
            const std::uint16_t master = it.data->deviceid;
            xcb_input_xi_set_client_pointer(c, XCB_WINDOW_NONE, master);
            xcb_flush(c);
            return master;
        }
    return std::nullopt;
}

std::optional<std::uint16_t> xtestSlave(qm::x11::Connection& connection, std::uint16_t master)
{
    xcb_connection_t* c = connection.get();
    const std::optional<xcb_atom_t> xtestProperty = existingAtom(c, "XTEST Device");
    Freed<xcb_input_xi_query_device_reply_t> devices{
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)};
    if (!devices)
        return std::nullopt;
    std::optional<std::uint16_t> byName;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t* info = it.data;
        if (info->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || info->attachment != master)
            continue;
        if (xtestProperty) {
            Freed<xcb_input_xi_get_property_reply_t> property{xcb_input_xi_get_property_reply(
                c, xcb_input_xi_get_property(c, info->deviceid, 0, *xtestProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                nullptr)};
            if (property && property->num_items >= 1 && property->format == 8 &&
                *static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(property.get())) != 0)
                return info->deviceid;
        }
        const QByteArray name(xcb_input_xi_device_info_name(info), xcb_input_xi_device_info_name_length(info));
        if (name.endsWith(" XTEST pointer"))
            byName = info->deviceid;
    }
    return byName;
}

std::uint8_t xinputOpcode(qm::x11::Connection& connection)
{
    return xcb_get_extension_data(connection.get(), &xcb_input_id)->major_opcode;
}

}  // namespace qm::input::x11
