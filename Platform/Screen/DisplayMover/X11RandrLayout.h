#pragma once
// The screen's layout as RandR keeps it (screen size, enabled CRTCs, active monitors), read and
// changed over one connection. The display mover reads it under a server grab and changes it
// in the steps its header lists; nothing here grabs or waits on another connection.

#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayMover/DisplayArrangement.h"
#include "Platform/Screen/DisplayMover/X11PanningArea.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::x11 {

class Connection;

struct CrtcState {
    std::uint32_t crtc = 0;
    QRect rect;  // root pixels: its mode's size under its rotation and transform (X11CrtcRect)
    QSize modeSize;  // its mode's own size, unrotated
    std::uint32_t mode = 0;
    std::uint16_t rotation = 0;
    std::vector<std::uint32_t> outputs;
    PanningArea panning;       // as the server has it now
    bool panningOurs = false;  // `panning` is the area we set, or what a resize made of it
    // The user's own panning area, as the user set it: the server's may be stretched by a resize
    // from outside, and is then put back (`setPointerAreas`, `setScreenSize`). Nothing here
    // changes it otherwise.
    std::optional<PanningArea> users;
    QSize usersScreen;  // the screen size with which `users` was last on the server as it is
    bool pannedByOthers() const { return users.has_value(); }
    bool usersStretched() const { return users && !(panning == *users); }
};

struct MonitorState {
    std::uint32_t name = 0;  // the name atom: the display identifier
    QRect rect;              // root pixels
    std::uint32_t widthMm = 0, heightMm = 0;
    bool primary = false;
    bool automatic = false;  // made by the server for an output, follows its CRTC; else a client's
    std::vector<std::uint32_t> outputs;
};

// A CRTC switched off that still holds a panning area: the server keeps it, and it pulls the CRTC
// back into its old place when the CRTC is switched on elsewhere.
struct OffCrtc {
    std::uint32_t crtc = 0;
    PanningArea panning;
    bool ours = false;  // on record as ours, or with our borders
    QSize screen;       // the screen size on record with it
};

struct RandrLayout {
    QSize size;  // the screen (framebuffer)
    ScreenLimits limits;
    std::uint32_t configTimestamp = 0;
    std::vector<CrtcState> crtcs;        // the enabled ones
    std::vector<OffCrtc> off;            // switched off, with a panning area
    std::vector<MonitorState> monitors;  // the active ones, in the server's order

    static Result<RandrLayout> read(Connection& connection);

    // The monitors as the arrangement sees them.
    std::vector<ArrangedDisplay> displays() const;

    // This layout with its monitors where `arranged` puts them (same order as `displays()`):
    // a CRTC moves with the monitor that shows its output, one shown by none with the rest of
    // the layout (as far as every display but `moved` moved), and the user's panning area on a
    // CRTC with it. The size becomes the arrangement's.
    RandrLayout arrangedAs(const Arrangement& arranged, std::uint32_t moved) const;
};

// Resizes the screen, keeping the physical size in proportion (the same dots per inch). The
// server stretches panning areas with the screen: the user's (as `layout` keeps them) are put
// back as they were.
Result<void> setScreenSize(Connection& connection, QSize size, const RandrLayout& layout);

// Turns off the panning areas on CRTCs of `layout` that are not the user's, and forgets ours: one
// left from before would pull a moved CRTC back into it, and a screen resize stretches it. Ours
// on a CRTC switched off goes too (kept on record where the server refuses).
void clearPanning(Connection& connection, const RandrLayout& layout);

// Moves what differs between `from` and `to`: CRTCs that moved (one with the user's panning area
// by moving that area, which the server holds it in), and client monitors that moved (deleted
// and set again under their own name, so their identifiers stay). The screen must already hold
// both layouts. Stops at the first refusal.
Result<void> moveCrtcsAndMonitors(Connection& connection, const RandrLayout& from, const RandrLayout& to);

// Where a monitor lies outside every CRTC (an extended desktop), the pointer can only reach it
// through a tracking area: then one CRTC of `layout` (the primary's, else the first without the
// user's area) gets a panning area of its own rectangle (so nothing pans) and a pointer tracking
// area over the whole screen of `screen` size. One is enough, and the server holds a CRTC with a
// panning area inside it, so the others stay free to be moved from outside. Otherwise ours is
// turned off: a tracking area outlives its CRTC being switched off and pulls the CRTC back into
// its old place when it is switched on again elsewhere. The user's areas that a resize from
// outside stretched are put back as the user set them, and never changed otherwise. What we set
// and the user's areas are recorded on the server (a root property), so that this and other
// processes of ours know ours again exactly, even after the server stretched it. False when the
// server refused the tracking area.
bool setPointerAreas(Connection& connection, const RandrLayout& layout, QSize screen);

// Whether `setPointerAreas` would set other areas than the server has now: a resize from outside
// stretched ours over the displays beside it or the user's, a mode change left ours at the old
// mode's size, or the CRTC that should carry ours has none.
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
