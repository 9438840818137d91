#pragma once
// The arithmetic of a drop on the arrangement map, free of any server: where every display lies
// after one was dropped somewhere, and how large the screen must be to hold them.
//
// Rectangles are in one frame of whole pixels, the X root window's for the X11 mover. A drop's
// origin is in global points: relative to the primary display's top left (or to the frame's
// origin when no display is primary).

#include "Platform/Async/Result.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace qm {

struct ArrangedDisplay {
    std::uint32_t id = 0;
    QRect rect;
    bool primary = false;

    bool operator==(const ArrangedDisplay&) const = default;
};

struct Arrangement {
    std::vector<ArrangedDisplay> displays;  // in the order given, at their new places
    QSize screen;                           // holds them all; at least the minimum size

    bool operator==(const Arrangement&) const = default;
};

// The screen sizes a server accepts.
struct ScreenLimits {
    QSize minimum{1, 1};
    QSize maximum{32767, 32767};
};

// `moved` dropped with its top left at `origin`:
// 1. The origin is rounded to whole points, halves away from zero; one that is not finite or
//    lies outside -32768...32767 is refused.
// 2. The display is snapped (`snappedOrigin`) among the others, which keep their places.
// 3. Whatever no longer joins the moved display (a group it bridged to, left apart when it went)
//    closes up to it as `closeGaps` does with the moved display fixed (here free to go left of
//    or above the origin), so every display shares an edge with the rest: one connected
//    arrangement without a gap the pointer could stray into.
// 4. Everything is shifted so that the left-most and top-most edges lie at 0: root coordinates
//    cannot be negative. The primary's global origin stays (0, 0), since global points are
//    measured from it.
// 5. An arrangement wider or taller than `limits.maximum` is refused.
// A display that is not in the list is refused too. Refusals are errors with a sentence.
Result<Arrangement> arrangeDrop(const std::vector<ArrangedDisplay>& displays, std::uint32_t moved, QPointF origin,
                                ScreenLimits limits);

// Where `rect` lands among `others`: its own top left when it overlaps none of them and shares
// an edge (a stretch longer than zero, not only a corner) with at least one; otherwise the
// nearest top left, of those beside an edge of another display, that overlaps none. With no
// others it stays.
QPoint snappedOrigin(QRect rect, const std::vector<QRect>& others);

// After displays were taken away: every group of the other displays that no longer reaches one
// of `fixed` (through displays that share an edge stretch with it, or overlapped it from the
// start, as mirrors do) moves as a whole by the shortest shift that makes one of its displays
// share an edge stretch with a display that does, overlapping none, so no display is left apart
// with a gap the pointer could stray into. Nothing goes left of or above the root's origin: a
// group that could join only there joins one display at a time instead. One call joins every
// group. The result is in the order given; with nothing fixed, nothing moves.
std::vector<ArrangedDisplay> closeGaps(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& fixed);

// After the layout changed from outside (a screen turned off, or on over a desktop): the
// displays named in `loose` (desktops of ours) go back to one arrangement with the others, which
// keep their places. First each loose display that overlaps one already settled (the others,
// then the loose ones before it) moves by the shortest shift that puts it beside an edge of a
// settled one, overlapping none; then loose groups left apart close up as `closeGaps` does with
// every other display fixed. Nothing goes left of or above the root's origin. The result is in
// the order given.
std::vector<ArrangedDisplay> settleLoose(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& loose);

}  // namespace qm
