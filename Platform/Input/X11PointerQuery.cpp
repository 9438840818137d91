/*
 * Asks the X server where the pointer is, over a connection of this object's own. Each call to
 * location makes one blocking query, and root-window pixels become global points by subtracting
 * the snapshot's root origin.
 */
#include "Platform/Input/X11PointerQuery.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/xcb.h>


namespace qm::input {

Result<std::unique_ptr<X11PointerQuery>> X11PointerQuery::open(const QString& display)
{
    Result<std::unique_ptr<qm::x11::Connection>> connection = qm::x11::Connection::open(display, 0);
    if (!connection)
        return connection.error();
    return std::unique_ptr<X11PointerQuery>(new X11PointerQuery(std::move(connection).value()));
}

X11PointerQuery::X11PointerQuery(std::unique_ptr<qm::x11::Connection> connection) : connection_(std::move(connection)) {}

X11PointerQuery::~X11PointerQuery() = default;

std::optional<QPointF> X11PointerQuery::location(const DisplayGeometry& geometry)
{
    xcb_connection_t* c = connection_->get();
    qm::x11::Freed<xcb_query_pointer_reply_t> reply{
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr)};
    if (!reply || !reply->same_screen)
        return std::nullopt;
    // For example, root (2000, 300) with a root origin of (1920, 0) gives (80, 300).
    return QPointF(reply->root_x - geometry.rootOrigin.x(), reply->root_y - geometry.rootOrigin.y());
}

}  // namespace qm::input
