#pragma once
// Client monitors and the grown screen outlive a process that dies without removing them. So
// with its first extended desktop a process starts a watcher: its own executable again, in a
// session of its own (setsid, so a terminal's signals do not reach it), holding the read end of
// a pipe whose write end only the owner holds. When the owner dies, however it dies, the pipe
// reads end-of-file and the watcher removes the desktops the owner's record still lists
// (X11DesktopRecord), then exits. A watcher of a tidy owner finds an empty record.
//
// The watcher is entered before main() (a constructor of this file, keyed by an environment
// variable), so any program linking the extended desktops can be its own watcher.

#include <QString>

namespace qm::x11 {

// Starts the watcher of this process for the X server `display` (":N", or empty for $DISPLAY).
// False when it could not be started.
bool startDesktopWatcher(const QString& display);

}  // namespace qm::x11
