#pragma once
// How far extended desktops pushed the real outputs right and down. Root coordinates cannot be
// negative, so a desktop placed left of or above the outputs moves every output (and every other
// monitor) by as much: that shift is ours. It is kept on the server in a root property, so that
// whoever removes the desktops (this process, its watcher after a crash, the next start's sweep)
// undoes it and every output ends where the user had it, the screen's top left at the origin.
// A CRTC carrying the user's panning area moves together with its area (see `movedLayout`).

#include "Platform/Screen/DisplayMover/X11RandrLayout.h"

#include <QPoint>

namespace qm::x11 {

class Connection;

// The shift on record; (0, 0) without one.
QPoint recordedOutputShift(Connection& connection);
// Records `shift`; (0, 0) removes the record.
void recordOutputShift(Connection& connection, QPoint shift);

// The shift once a drop turned `before` into `after`: `shift` plus how far the outputs' bounding
// box moved, so a drop of an output keeps the user's own arrangement and a drop of a desktop
// adds what it pushed. Never below 0 (a band the user left is the user's), and 0 when no
// monitor needs the pointer's way round the outputs any more (no desktop needs a shift).
QPoint shiftAfterDrop(QPoint shift, const RandrLayout& before, const RandrLayout& after);

// How much of `shift` can be undone on `layout` along each axis: all of it, or as much as keeps
// every CRTC, panning area and monitor at or right of and below the origin.
QPoint undoableShift(const RandrLayout& layout, QPoint shift);

// `layout` with every CRTC (with the user's panning area on it) and monitor moved by `delta`.
RandrLayout movedLayout(const RandrLayout& layout, QPoint delta);

}  // namespace qm::x11
