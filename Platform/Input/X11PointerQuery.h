#pragma once
// Where the host's pointer is, asked of the X server over a connection of its own, used only
// on the thread that samples the pointer ("broadcast.cursor").

#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayGeometry.h"

#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

namespace qm::x11 {
class Connection;
}

namespace qm::input {

class X11PointerQuery {
public:
    static Result<std::unique_ptr<X11PointerQuery>> open(const QString& display);
    ~X11PointerQuery();

    // The pointer in global points (root pixels moved by the snapshot's origin); nothing when
    // the server does not answer or the pointer is on another screen.
    std::optional<QPointF> location(const DisplayGeometry& geometry);

private:
    explicit X11PointerQuery(std::unique_ptr<qm::x11::Connection> connection);
    std::unique_ptr<qm::x11::Connection> connection_;
};

}  // namespace qm::input
