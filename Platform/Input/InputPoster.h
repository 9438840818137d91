#pragma once
// The seam between remote control and the machine's input: posting pointer, scroll and
// desktop-switch input, and watching the host's own mouse. The X11 implementation lives next
// to this file; tests give fakes.
//
// Points are global display coordinates (points, the primary display's origin at 0, 0, y down);
// only the implementation turns them into its own coordinates.

#include <QPointF>
#include <QRect>

#include <functional>
#include <memory>

namespace qm::input {

enum class Button { left, right };

// What a desktop switch did.
enum class DesktopSwitch { switched, atEnd, unsupported };

// Posts input on this machine. Used on one thread (the GUI thread).
class InputPoster {
public:
    virtual ~InputPoster() = default;
    // Moves the pointer to `at`, kept inside `display` (that display's global bounds).
    virtual void move(QPointF at, QRect display) = 0;
    // Moves the pointer to `at` inside `display`, then presses or releases `button` once.
    virtual void button(QPointF at, QRect display, Button button, bool down) = 0;
    // Scrolls by pixels: positive dy turns the wheel away from the user, positive dx is left.
    virtual void scroll(int dx, int dy) = 0;
    // Switches the window manager's desktop one step left (-1) or right (+1).
    virtual DesktopSwitch switchDesktop(int step) = 0;
};

// A running watch of the host's own mouse; destroying it ends the watch, and no callback runs
// after that.
class LocalInputWatch {
public:
    virtual ~LocalInputWatch() = default;
};

}  // namespace qm::input
