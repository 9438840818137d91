#pragma once
// What the X11 input layers share: a connection that has XTest and XInput 2, and the devices
// behind a master pointer. Only Platform/Input uses it.

#include "Platform/Async/Result.h"
#include "Platform/Screen/X11Connection.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qm::input::x11 {

// Opens a connection for one purpose and checks XTest and XInput 2.2. On a Wayland session
// the error says that input can only be posted on an X11 session.
Result<std::unique_ptr<qm::x11::Connection>> openInputConnection(const QString& display);

// The master pointer this connection's core input goes through (its client pointer, else the
// server's first master pointer, which it then becomes).
std::optional<std::uint16_t> clientPointer(qm::x11::Connection& connection);

// The XTEST slave device attached to `master`: where that master's XTest input comes from.
std::optional<std::uint16_t> xtestSlave(qm::x11::Connection& connection, std::uint16_t master);

// The first event of the XInput extension, for telling its generic events apart.
std::uint8_t xinputOpcode(qm::x11::Connection& connection);

}  // namespace qm::input::x11
