/*
 * Opens an xcb connection and refuses it unless the extensions and pixel layout asked for by the
 * `Needs` bits are there. `open` connects and then runs `check`, so a returned connection has
 * already passed. The remaining methods are thin wrappers over the xcb connection, and `Freed`
 * frees each reply.
 */
#include "Platform/Screen/X11Connection.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace qm::x11 {

namespace {

bool present(xcb_connection_t* c, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

}  // namespace

Error x11Error(int code, const QString& text) { return makeError(QStringLiteral("X11"), code, text); }

Result<std::unique_ptr<Connection>> Connection::open(const QString& display, unsigned needs)
{
    const QByteArray name = display.toLocal8Bit();
    int screen = 0;
    // A null name makes xcb read $DISPLAY. The screen number it reports is not used: the
    // constructor takes the first screen of the setup.
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screen);
    const int failure = xcb_connection_has_error(c);
    if (failure) {
        // xcb hands back a connection object even on failure, and it must still be disconnected.
        xcb_disconnect(c);
        const QString shown = display.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY")) : display;
        return x11Error(failure, QStringLiteral("Could not connect to the X server at \"%1\".").arg(shown));
    }
    // If `check` fails, this pointer's destruction disconnects.
    std::unique_ptr<Connection> connection(new Connection(c));
    if (Result<void> checked = connection->check(needs); !checked)
        return checked.error();
    return connection;
}

Connection::Connection(xcb_connection_t* connection) : connection_(connection)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    rootDepth_ = screen->root_depth;
}

Connection::~Connection() { xcb_disconnect(connection_); }

Result<void> Connection::check(unsigned needs)
{
    xcb_connection_t* c = connection_;
    if (needs & needRandr15) {
        if (!present(c, &xcb_randr_id))
            return x11Error(0, QStringLiteral("The X server has no RandR extension, so its screens cannot be listed."));
        Freed<xcb_randr_query_version_reply_t> version{
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)};
        if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
            return x11Error(0, QStringLiteral("The X server's RandR is older than 1.5, so it has no monitors to list."));
    }
    if (needs & needShm) {
        if (!present(c, &xcb_shm_id))
            return x11Error(0, QStringLiteral("The X server has no MIT-SHM extension; screens can only be captured on a local X server."));
        Freed<xcb_shm_query_version_reply_t> version{xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
        if (!version)
            return x11Error(0, QStringLiteral("The X server's MIT-SHM extension does not answer."));
    }
    if (needs & needDamage) {
        // XFixes is required too because its version is asked below.
        if (!present(c, &xcb_damage_id) || !present(c, &xcb_xfixes_id))
            return x11Error(0, QStringLiteral("The X server has no DAMAGE extension, so screen changes cannot be seen."));
        // XFIXES first: DAMAGE builds on it and both want their version asked before use.
        Freed<xcb_xfixes_query_version_reply_t> xfixes{
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr)};
        // Only the DAMAGE reply is checked; the XFixes reply is just freed.
        Freed<xcb_damage_query_version_reply_t> version{
            xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)};
        if (!version)
            return x11Error(0, QStringLiteral("The X server's DAMAGE extension does not answer."));
    }
    if (needs & needBgrxPixels) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        int bitsPerPixel = 0;
        // Bits per pixel of the pixmap format at the root depth, for example depth 24 stored in 32
        // bits.
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == rootDepth_)
                bitsPerPixel = it.data->bits_per_pixel;
        bool rgbMasks = false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual)
                    rgbMasks = v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        if ((rootDepth_ != 24 && rootDepth_ != 32) || bitsPerPixel != 32 || !rgbMasks ||
            setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return x11Error(0, QStringLiteral("The X screen does not use 24-bit colour in 32-bit pixels, which capture needs."));
    }
    return {};
}

std::uint8_t Connection::firstEvent(xcb_extension_t* extension) const
{
    // The extension data is dereferenced unchecked, so this is meant only for an extension that
    // `check` found.
    return xcb_get_extension_data(connection_, extension)->first_event;
}

// An xcb connection error is permanent, so a broken connection has to be replaced by a new one.
bool Connection::broken() const { return xcb_connection_has_error(connection_) != 0; }

int Connection::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

void Connection::roundTrip() const
{
    // GetInputFocus is a cheap request; its reply is freed unread, since only the wait matters.
    Freed<xcb_get_input_focus_reply_t> answer{
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
}

}  // namespace qm::x11
