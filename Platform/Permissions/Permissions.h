#pragma once
// What this computer allows the application to do, checked live each time it is asked: the
// stand-ins for the permissions another desktop would grant. There is nothing to ask for here;
// either the session can do it or it cannot, and then the check says what is missing and what
// a person can do about it.

#include <QString>

namespace qm::permissions {

struct Check {
    QString title;     // what is checked, as the screens name it ("Screen Recording", "Accessibility")
    bool met = false;
    QString missing;   // empty when met
    QString whatToDo;  // empty when met
};

// Capturing the screens: the application runs on Qt's xcb platform (not under Wayland) against
// an X server with RandR 1.5, MIT-SHM and DAMAGE and 32-bit pixels. `display` is ":N", or
// empty for $DISPLAY.
Check screenRecording(const QString& display = {});

// Passing on a viewer's clicks: an X11 session whose server has XTEST and XInput 2.2.
Check accessibility(const QString& display = {});

}  // namespace qm::permissions
