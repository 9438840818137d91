#pragma once
// Posts input on an X11 session through XTest, over a connection of its own used on one
// thread (the GUI thread). Pointer input becomes absolute motions and button presses of the
// core pointer (a motion to the point before every press or release, since X button events
// carry no position); scrolling becomes wheel clicks (buttons 4/5 vertical, 6/7 horizontal);
// a desktop switch asks the window manager through EWMH `_NET_CURRENT_DESKTOP`.

#include "Platform/Async/Result.h"
#include "Platform/Input/InputPoster.h"
#include "Platform/Input/WheelClicks.h"
#include "Platform/Screen/DisplayGeometry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace qm::x11 {
class Connection;
}

namespace qm::input {

class X11InputPoster final : public InputPoster {
public:
    // `display` is ":N", or empty for $DISPLAY; `geometry` gives the current display snapshot
    // (for where global coordinates lie on the root window). Fails without XTest or XInput 2.2.
    static Result<std::unique_ptr<X11InputPoster>> open(const QString& display,
                                                       std::function<GeometrySnapshot()> geometry);
    ~X11InputPoster() override;

    void move(QPointF at, QRect display) override;
    void button(QPointF at, QRect display, Button button, bool down) override;
    void scroll(int dx, int dy) override;
    DesktopSwitch switchDesktop(int step) override;

    // The master pointer whose XTEST device carries what this poster posts.
    std::uint16_t masterPointer() const { return master_; }
    bool broken() const;
    // Waits until the server has handled everything posted so far (a round trip).
    void sync();

private:
    X11InputPoster(std::unique_ptr<qm::x11::Connection> connection, std::uint16_t master,
                   std::function<GeometrySnapshot()> geometry);
    void motion(QPointF at, QRect display);
    void click(std::uint8_t button, int times);
    void flush();

    std::unique_ptr<qm::x11::Connection> connection_;
    std::uint16_t master_;
    std::function<GeometrySnapshot()> geometry_;
    WheelClicks wheel_;
};

}  // namespace qm::input
