#pragma once
// The screen's layout as RandR keeps it (screen size, enabled CRTCs, active monitors), read and
// changed over one connection. The display mover reads it under a server grab and changes it
// in the steps its header lists; nothing here grabs or waits on another connection.

#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayMover/DisplayArrangement.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace qm::x11 {

class Connection;

struct CrtcState {
    std::uint32_t crtc = 0;
    QRect rect;  // root pixels: its mode's size under its rotation and transform (X11CrtcRect)
    std::uint32_t mode = 0;
    std::uint16_t rotation = 0;
    std::vector<std::uint32_t> outputs;
    QRect panning;             // its panning area as the server has it; empty when none
    QRect tracking;            // that area's pointer tracking area
    QMargins panningBorder;    // where the pointer starts panning, inside the tracking area
    bool panningOurs = false;  // the area is one this program set (`setPointerAreas`)
    // Someone else's panning area: set on purpose, so nothing here changes it.
    bool pannedByOthers() const { return !panning.isEmpty() && !panningOurs; }
};

struct MonitorState {
    std::uint32_t name = 0;  // the name atom: the display identifier
    QRect rect;              // root pixels
    std::uint32_t widthMm = 0, heightMm = 0;
    bool primary = false;
    bool automatic = false;  // made by the server for an output, follows its CRTC; else a client's
    std::vector<std::uint32_t> outputs;
};

struct RandrLayout {
    QSize size;  // the screen (framebuffer)
    ScreenLimits limits;
    std::uint32_t configTimestamp = 0;
    std::vector<CrtcState> crtcs;        // the enabled ones
    std::vector<MonitorState> monitors;  // the active ones, in the server's order

    static Result<RandrLayout> read(Connection& connection);

    // The monitors as the arrangement sees them.
    std::vector<ArrangedDisplay> displays() const;

    // This layout with its monitors where `arranged` puts them (same order as `displays()`):
    // a CRTC moves with the monitor that shows its output, one shown by none with the rest of
    // the layout (as far as every display but `moved` moved). The size becomes the arrangement's.
    RandrLayout arrangedAs(const Arrangement& arranged, std::uint32_t moved) const;
};

// Resizes the screen, keeping the physical size in proportion (the same dots per inch). The
// server stretches panning areas with the screen: those someone else set (as `layout` has them)
// are put back as they were.
Result<void> setScreenSize(Connection& connection, QSize size, const RandrLayout& layout);

// Turns off the panning areas this program set on CRTCs of `layout`: one left from before would
// pull a moved CRTC back into it, and a screen resize stretches it. A panning area someone else
// set stays.
void clearPanning(Connection& connection, const RandrLayout& layout);

// Moves what differs between `from` and `to`: CRTCs that moved, and client monitors that moved
// (deleted and set again under their own name, so their identifiers stay). The screen must
// already hold both layouts. Stops at the first refusal.
Result<void> moveCrtcsAndMonitors(Connection& connection, const RandrLayout& from, const RandrLayout& to);

// Where a monitor lies outside every CRTC (an extended desktop), the pointer can only reach it
// through tracking areas: then every CRTC of `layout` gets a panning area of its own rectangle
// (so nothing pans) and a pointer tracking area over the whole screen of `screen` size.
// Otherwise our panning is turned off: a tracking area outlives its CRTC being switched off and
// pulls the CRTC back into its old place when it is switched on again elsewhere. A CRTC with a
// panning area someone else set keeps it. The CRTCs given ours are recorded on the server (a
// root property), so that this and other processes of ours know them again. False when the
// server refused the tracking areas.
bool setPointerAreas(Connection& connection, const RandrLayout& layout, QSize screen);

// Whether `setPointerAreas` would set other areas than the server has now: a screen resize by
// another program stretched ours over the displays beside it, a mode change left one at the old
// mode's size (so the screen covers more than its own rectangle), or an output came on without.
bool pointerAreasStale(const RandrLayout& layout);

// Sets a client monitor (with its outputs, if any) under its name atom. A name belongs to one
// monitor only: delete an old one of that name first.
Result<void> setMonitor(Connection& connection, const MonitorState& monitor);

// Logs, once per process, that the server refused the pointer tracking areas, so the pointer
// cannot reach displays that no screen shows.
void tellTrackingRefused();

// The smallest screen, from the root's origin, that holds every CRTC and monitor of `layout`; at
// least the server's minimum.
QSize sizeHolding(const RandrLayout& layout);

// Whether some monitor of `layout` lies (partly) outside every CRTC (a CRTC the user gave a
// panning area shows all of that area).
bool hasUnshownMonitor(const RandrLayout& layout);

}  // namespace qm::x11
