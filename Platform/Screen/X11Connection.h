#pragma once
// One connection to an X server, with the checks every X11 layer here needs: the extensions
// present in the versions we use, and a screen whose pixels are 32-bit B,G,R,X in memory.
// A connection is used by one thread at a time; each layer that waits on the server has its own.

#include "Platform/Async/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

struct xcb_connection_t;
struct xcb_extension_t;

namespace qm::x11 {

// What a layer asks of the server, checked by `open`.
enum Needs : unsigned {
    needRandr15 = 1u << 0,
    needShm = 1u << 1,
    needDamage = 1u << 2,
    needBgrxPixels = 1u << 3,
};

class Connection {
public:
    // Connects to `display` (":N"; empty means $DISPLAY) and checks `needs`. The error says
    // what is missing in words a person can act on.
    static Result<std::unique_ptr<Connection>> open(const QString& display, unsigned needs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    int rootDepth() const { return rootDepth_; }
    // First event number of an extension present on the server.
    std::uint8_t firstEvent(xcb_extension_t* extension) const;
    // The server is gone or the connection broke.
    bool broken() const;
    int fileDescriptor() const;
    // Waits for the server to answer one request: it has handled every request sent before.
    void roundTrip() const;

private:
    explicit Connection(xcb_connection_t* connection);
    Result<void> check(unsigned needs);

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    int rootDepth_ = 0;
};

Error x11Error(int code, const QString& text);

// An xcb reply (or error), freed when it goes out of scope. Never copy one.
template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    Reply* get() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

}  // namespace qm::x11
