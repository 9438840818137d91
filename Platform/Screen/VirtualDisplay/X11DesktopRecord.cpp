/*
 * Keeps one root-window property per owning process, listing the name atoms of its desktops, so
 * desktops can later be found by owner. processAlive tells whether an owner still runs.
 */
#include "Platform/Screen/VirtualDisplay/X11DesktopRecord.h"

#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11Properties.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace qm::x11 {

namespace {

const QByteArray kPrefix = QByteArrayLiteral("_QUILLIMARCH_DESKTOPS_");

// Interns the prefix plus the decimal pid, e.g. pid 4242 gives _QUILLIMARCH_DESKTOPS_4242. A
// result of 0 makes recordDesktops write nothing.
std::uint32_t ownerAtom(Connection& connection, pid_t owner)
{
    const QByteArray name = kPrefix + QByteArray::number(owner);
    return madeAtom(connection.get(), name.constData());
}

}  // namespace

void recordDesktops(Connection& connection, pid_t owner, const std::vector<std::uint32_t>& names)
{
    xcb_connection_t* c = connection.get();
    const std::uint32_t atom = ownerAtom(connection, owner);
    if (atom == 0)
        return;
    const xcb_void_cookie_t cookie =
        names.empty() ? xcb_delete_property_checked(c, connection.root(), atom)
                      : xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, connection.root(), atom, XCB_ATOM_ATOM,
                                                    32, std::uint32_t(names.size()), names.data());
    // Waiting on the checked request's result makes the call return only after the server has
    // processed it.
    std::free(xcb_request_check(c, cookie));
}

std::vector<DesktopOwner> recordedOwners(Connection& connection)
{
    xcb_connection_t* c = connection.get();
    std::vector<DesktopOwner> owners;
    Freed<xcb_list_properties_reply_t> list{
        xcb_list_properties_reply(c, xcb_list_properties(c, connection.root()), nullptr)};
    if (!list)
        return owners;
    const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
    const int count = xcb_list_properties_atoms_length(list.get());
    // All name requests go out before any reply is read, so listing costs one round trip rather
    // than one per property.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_atom_name(c, atoms[i]));
    for (int i = 0; i < count; ++i) {
        Freed<xcb_get_atom_name_reply_t> name{xcb_get_atom_name_reply(c, cookies[i], nullptr)};
        if (!name)
            continue;
        const QByteArray text(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        if (!text.startsWith(kPrefix))
            continue;
        bool ok = false;
        const long pid = text.mid(kPrefix.size()).toLong(&ok);
        // Property names whose suffix is not a positive number are skipped.
        if (!ok || pid <= 0)
            continue;
        owners.push_back({pid_t(pid), property32(c, connection.root(), atoms[i], XCB_ATOM_ATOM)});
    }
    return owners;
}

bool processAlive(pid_t pid)
{
    // Signal 0 only checks the pid. EPERM means the process exists but this process may not signal
    // it.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace qm::x11
