#pragma once
// Watches the host's own mouse on an X11 session: XInput 2 raw motion and button presses on
// the root window, read on the GUI thread over a connection of its own (a socket notifier
// drains the connection on every wake-up). Events from one device are ignored: the XTEST
// device of the master pointer that our own poster uses, so our injected input never counts
// as the presenter's. Input through any other device, another master's XTEST included, counts.

#include "Platform/Async/Result.h"
#include "Platform/Input/InputPoster.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace qm::x11 {
class Connection;
}

namespace qm::input {

class X11LocalInputWatch final : public LocalInputWatch {
public:
    // Starts watching: input that any client posts after this returns is seen. `arrived` runs
    // on the calling (GUI) thread at most once per wake-up that brought local activity.
    // `ownMaster` is the poster's master pointer; without an XTEST device of its own the watch
    // does not start.
    static Result<std::unique_ptr<X11LocalInputWatch>> start(const QString& display, std::uint16_t ownMaster,
                                                            std::function<void()> arrived);
    ~X11LocalInputWatch() override;

    // The device whose events are ignored: the XTEST device of our master pointer.
    std::optional<std::uint16_t> ignoredDevice() const { return ignored_; }
    // Raw events read so far, ignored ones included (tests wait on it).
    std::uint64_t eventsRead() const { return eventsRead_; }

private:
    X11LocalInputWatch(std::unique_ptr<qm::x11::Connection> connection, std::optional<std::uint16_t> ignored,
                       std::function<void()> arrived);
    void drain();

    std::unique_ptr<qm::x11::Connection> connection_;
    std::optional<std::uint16_t> ignored_;
    std::function<void()> arrived_;
    std::uint8_t opcode_ = 0;
    std::uint64_t eventsRead_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qm::input
