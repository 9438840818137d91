#pragma once
// Extended desktops on an X server, over RandR 1.5. Making one, under a server grab: read the
// layout, pick the first free name of the four, grow the screen to hold a monitor of the size
// asked for right of everything (top at 0), set a client monitor with no output there, and give
// one CRTC a pointer tracking area over the whole screen so that the pointer reaches it (a
// server that refuses is logged once: the desktop still works for watching, pointing and
// drawing). A refusal puts back what was done. The desktops of this process are recorded on the
// server (X11DesktopRecord) and a watcher process removes them if it dies without doing so
// (X11DesktopWatcher); desktops whose owner is gone are removed when this object is made.
// Removal runs on a queue of its own ("virtual.displays"; X11DesktopRemoval): windows on the
// desktop move to the primary display before the screen shrinks. On the same queue, after every
// change the server tells of (whoever made it, even one that moves no monitor), the desktops of
// this process are put back on the screen in one arrangement with the rest (X11DesktopPlacement).

#include "Platform/Screen/VirtualDisplay/VirtualDisplaySystem.h"

#include <functional>
#include <memory>

namespace qm {

class X11FrameSource;

namespace x11 {
class Connection;
struct RandrLayout;
}  // namespace x11

class X11VirtualDisplays final : public VirtualDisplaySystem {
public:
    // How a new desktop's layout lets the pointer in (`x11::setPointerAreas`, false when the
    // server refused); tests give a refusing one.
    using PointerAreas = std::function<bool(x11::Connection&, const x11::RandrLayout&, QSize screen)>;

    // `display` is ":N", or empty for $DISPLAY. The display list of `source` is read again after
    // each change. Removes what this process still has on destruction, and waits for it.
    X11VirtualDisplays(QString display, X11FrameSource& source, PointerAreas pointerAreas = {});
    ~X11VirtualDisplays() override;

    // The process's, on $DISPLAY with X11FrameSource::shared(). GUI thread only.
    static std::shared_ptr<X11VirtualDisplays> shared();
    // Removes the process's desktops and ends its queue; called before the application object
    // goes. A later `shared()` makes a new one.
    static void shutdownShared();

    Result<std::uint32_t> create(const QString& name, QSize points) override;
    void remove(std::uint32_t id) override;

    // Waits until the removals started so far have finished (tests).
    void drain();

private:
    struct Engine;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<void> subscription_;  // to the display list's changes
};

}  // namespace qm
