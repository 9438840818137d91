#pragma once
// A CRTC's panning area as an Xorg server keeps it, and what the server itself makes of one when
// the screen is resized: it stretches every area's far edges by as much as the screen grew or
// shrank, then fits the area to the CRTC's mode and to the screen. Knowing that, an area we or
// the user set is recognised exactly after another program resized the screen, and is never
// mistaken for one that merely looks alike.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace qm::x11 {

struct PanningArea {
    // Where the CRTC may show. Along an axis without panning its edges are 0: an area with
    // panning along one axis only has no size along the other, yet holds the CRTC along the first.
    QRect total;
    QRect tracking;   // where the pointer moves it (and may go); empty: the whole screen
    QMargins border;  // how near its edges the pointer starts panning

    // No panning along either axis.
    bool isEmpty() const { return total.width() <= 0 && total.height() <= 0; }
    friend bool operator==(const PanningArea& a, const PanningArea& b)
    {
        return a.total == b.total && a.tracking == b.tracking && a.border == b.border;
    }
};

// `area` moved by `delta` along the axes it pans along: a CRTC that moves takes its area along.
// A tracking area moves along the axes it has a size on; one without size tracks the whole screen
// and stays.
PanningArea movedBy(const PanningArea& area, QPoint delta);

// `area` on a CRTC showing a mode of `mode` (unrotated) after the server resized the screen from
// `from` to `to`.
PanningArea stretchedPanning(const PanningArea& area, QSize mode, QSize from, QSize to);

}  // namespace qm::x11
