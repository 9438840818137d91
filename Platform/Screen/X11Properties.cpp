/*
 * Three blocking reads over xcb: each sends its request and waits for the reply at once. A reply
 * that does not come, from an error or a broken connection, turns into the empty answer that each
 * function promises.
 */
#include "Platform/Screen/X11Properties.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>

#include <cstring>

namespace qm::x11 {

std::optional<std::uint32_t> existingAtom(xcb_connection_t* c, const char* name)
{
    // The 1 asks only for an atom that exists already, so the server answers XCB_ATOM_NONE rather
    // than making it; that answer and a missing reply both give none.
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr)};
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return std::nullopt;
    return reply->atom;
}

std::uint32_t madeAtom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server make the atom; a missing reply gives 0.
    Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : 0;
}

std::vector<std::uint32_t> property32(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                      std::uint32_t type)
{
    std::vector<std::uint32_t> values;
    // Reads from offset 0, up to 1 << 16 units of four bytes, without deleting the property; a
    // longer value comes back cut at that length.
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1 << 16), nullptr)};
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The length comes in bytes, so dividing by 4 gives the count: a 12-byte value holds three
        // values.
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

}  // namespace qm::x11
