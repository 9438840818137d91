#pragma once
// The three effect functions, evaluated on the CPU one pixel at a time. A colour effect gets the
// pixel's position and current colour and returns the new colour; a distortion gets the position
// and returns where to sample instead. Positions and sizes are in points; `time` is seconds since
// the effect started (monotonic), so the motion is smooth whatever the date.

#include <QPointF>
#include <QSizeF>

namespace qm::shaders {

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

// Pulses drawn into a circle: rings grow from its centre while the centre stays lit.
Rgba searchingSignal(QPointF position, Rgba color, double time, QSizeF size);

// The squish of the toolbar opening or closing: the picture pinches in as `progress` passes
// through the middle and is untouched at 0 and 1. No sample is farther than `maxOffset` away.
QPointF toolbarSquish(QPointF position, QSizeF size, double progress);
inline constexpr double maxOffset = 6;

// Slow bands of the dark accent drifting over the canvas colour.
Rgba cockpitAurora(QPointF position, Rgba color, double time, QSizeF size);

}  // namespace qm::shaders
