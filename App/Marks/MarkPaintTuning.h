#pragma once
// The numbers a paint of the marks works by: the cells and batches it draws what waits in, what
// its work costs against a budget, and which entries go into the base image. Private to the
// marks' own files.

#include <cstddef>
#include <cstdint>

namespace qm {

// What waits is drawn in batches of square cells of this many pixels a side, a paint on a budget
// at most this many cells at a time, taken tile by tile (this many cells a side), a piece of a tile
// at a time while what the batch would cost (estimated from the runs that reach it) fits what is
// left of the budget; each batch is charged what it did. A pass's first batch takes at least a
// piece that fits half its limit, or a smaller one down to a single cell, so every paint gets on
// (until the paint has spent its budget and half again); a cell of the base that many strokes
// cross is drawn a slice of its strokes at a time, over as many paints as that takes.
constexpr int cellSide = 4;
constexpr std::size_t batchCells = 256;
constexpr std::size_t pieceCells = batchCells / 4;
constexpr int tileCells = 16;
// What a paint's work costs, in units of about a nanosecond here (at most: much of it runs at
// half that, and a paint may run past its budget by half): each batch (its painters' state and
// clip; its clearing is charged by area on top), each stroke drawn in a batch (gathering its
// segments there), each of its segments (or pieces of a long one) gathered, each pointer dot,
// each step of a stroke's drawing, and each run looked at. A dot's estimate is priced at one
// pixel to a point and costs the square of the pixel ratio more (`drawn`); a stroke's pixels are
// counted as they are drawn.
constexpr std::size_t batchCost = 5000;
constexpr std::size_t strokeCost = 3000;
constexpr std::size_t segmentCost = 100;
constexpr std::size_t dotCost = 30000;
// Drawing a dot, each pixel of it written.
constexpr std::size_t dotPixelCost = 40;
// Each step of a stroke's drawing (as `StrokeRaster` counts them: a segment looked at, a row
// begun near one, four pixels measured along it, a pixel written and laid over), and each
// rectangle of cells it is drawn in and laid over in.
constexpr std::size_t rasterPixelCost = 1;
constexpr std::size_t areaCost = 1000;
// Estimating a stroke's drawing: the points across of the band its segments look at, the steps
// of each of its pixels (its rows begun and its pixels measured) and of each pixel written.
constexpr double bandPoints = 2 * (3.0 / 2 + 2) + 1;
constexpr double bandPixelSteps = 3;
constexpr double writtenPixelSteps = 6;
constexpr std::size_t runCost = 7;
// Finding the cells of a batch a segment's band reaches, each piece of the band looked at, and
// each cell looked at for it.
constexpr std::size_t bandPieceCost = 200;
constexpr std::size_t cellLookCost = 2;
// Estimating a batch, each chunk or run looked at (its bounds against the batch's, a long
// segment's pieces near it counted).
constexpr std::size_t estimateRunCost = 2;
// Looking for the waiting cells, each rectangle of the region, tile and cell looked at.
constexpr std::size_t lookCost = 2;
// Laying a live stroke's own drawing over the picture, a pixel: two images read and one written, of
// eight drawings and a base at two pixels a point, hundreds of megabytes, so mostly from memory.
constexpr std::size_t blitPixelCost = 4;
// Laying a stroke out when it comes: each point mapped, each run measured (its bounds, its memory
// made real), charged to the next paint.
constexpr std::size_t mapPointCost = 20;
constexpr std::size_t measureRunCost = 150;
// Finding the tiles a run reaches when a stroke gets its own drawing, a run.
constexpr std::size_t reachRunCost = 35;
// Making a page of a kept image real, the first time it is drawn on: a fault costs a few
// microseconds on a virtual machine, more than drawing the pixels on it.
constexpr std::size_t faultCost = 3000;
// A finished stroke goes into the base image, and so does a dot that has not moved for this many
// composes, from the bottom up; so does the lowest live entry while more than this many are live:
// a change among the live entries then lays only their drawings over a copy of the base, however
// many entries lie below. Where the base is drawn afresh everywhere (a board arriving whole, a
// resize), every stroke goes in at once, those still drawn on too: the strokes on top then hide
// the ones below, and nothing is drawn twice. A stroke of the base that gains points comes out
// again with those above it (at most `mostLive`), so that its changes redraw it alone; past that,
// or for a dot of the base that moves, each change redraws the base there.
constexpr std::uint64_t quietComposes = 30;
constexpr std::size_t mostLive = 16;
// Each kept drawing of a live stroke is an image of the painted size (its memory only made real
// where the stroke reaches): at most this many, as many as people drawing at once in their eight
// colours.
constexpr std::size_t mostOwn = 8;
// A region of what waits is kept to this many rectangles: past it, it becomes the whole tiles it
// reaches. Each step on a region costs its rectangles, and bands along new segments that wait
// for a few paints made regions of thousands, each batch costing more than its drawing.
constexpr int mostWaitingRects = 256;

}  // namespace qm
