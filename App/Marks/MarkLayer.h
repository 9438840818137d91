#pragma once
// Draws one board's strokes and pointer dots. `sync` lays the board out in the layer's own
// coordinates (origin bottom left, y up, as the video view measures them) and keeps one entry per
// stroke id and per pointer slot; `paint` draws them into a painter that works in those same
// coordinates (as `VideoOverlay::paint` is given one), through a single flip to the top-left
// pixels it keeps. Entries keep their order of first appearance, so newer marks lie above older
// ones. GUI thread only.
//
// Painting happens at the video's frame rate and marks change in small places: a dot moves, a
// stroke gains a segment. So the drawn overlay is kept as an image, and a `sync` notes only the
// pixels that changed (where a dot was and is, a band along each new segment, what went or
// came), never their bounds: a segment across the whole picture changes a thin band, not the
// picture. A paint redraws just those pixels, every entry that reaches into them in order,
// clipped to them; a stroke is kept in short runs with their bounds (a long segment cut into
// pieces) so that only the runs nearby are drawn.
//
// On a full board that is still many strokes under every new segment. So the entries that have
// stopped changing, from the bottom up, are kept drawn in a base image of their own, and each
// live stroke (up to eight) keeps its own drawing (its shadow and line on clear pixels) in an image:
// a new segment redraws that stroke alone along it, then the picture there is the base's pixels
// with the live entries' drawings laid over them, however full the board below. A change in the
// base (a mark gone, a dot of the base moved) redraws the base there; until then the live
// entries are laid over what the base held, so a new mark shows at once even while the base is
// catching up elsewhere. Every entry is drawn by the same steps onto clear pixels and laid over
// those below, so the picture is exactly the same as drawing all at once.

#include "App/Marks/KeptImage.h"
#include "App/Marks/MarkBoard.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace qm {

struct MarkCells;
class StrokeRaster;

class MarkLayer final {
public:
    MarkLayer();
    ~MarkLayer();
    MarkLayer(const MarkLayer&) = delete;
    MarkLayer& operator=(const MarkLayer&) = delete;

    // Shows exactly the board's strokes and pointers, mapped into `rect` (layer coordinates).
    // With `flipped`, normalized y (counted from the top) runs down from the rectangle's top.
    void sync(const MarkBoard& board, const QRectF& rect, bool flipped);

    // Paints everything into `painter`, which works in layer coordinates (origin bottom left,
    // y up, logical pixels) over an area of `size`. With a `budget` (work units of about a
    // nanosecond: pixels cleared and shaded, segments and dots drawn), a paint stops redrawing
    // once it has spent it and leaves the rest of the changed pixels for the next paint
    // (`settled` says whether any is left): a flood of marks costs a frame a bounded amount of
    // work, and the picture catches up over a few frames. The units count device pixels: at two
    // pixels to a point a stroke's band or a dot costs four times as much.
    void paint(QPainter& painter, const QSizeF& size,
               std::size_t budget = std::numeric_limits<std::size_t>::max()) const;
    // What one paint of a view may spend (about 10 ms of drawing here): a board that arrives at
    // once is shown over a few frames rather than holding one frame for all of it.
    static constexpr std::size_t paintBudget = 10'000'000;
    // The units the last paint that drew anything spent: about its budget at most, plus what one
    // step of it (a batch of cells, a stroke laid into the base) costs.
    std::size_t spent() const { return spent_; }
    // Nothing waits to be drawn. A layer with no marks paints nothing, so it is settled too; what
    // its removals left is redrawn once marks come again.
    bool settled() const
    {
        return sublayers_.empty() || (!damagedAll_ && damaged_.empty() && baseDamaged_.empty() && waiting_.isEmpty() &&
                                      baseWaiting_.isEmpty());
    }

    std::size_t strokeCount() const { return static_cast<std::size_t>(strokeLayers_.size()); }
    // The runs the strokes are laid out in (for tests and benchmarks): at most one a segment,
    // however far the segments reach.
    std::size_t laidOutRuns() const
    {
        std::size_t runs = 0;
        for (const Sublayer& layer : sublayers_)
            runs += layer.runs.size();
        return runs;
    }
    std::size_t pointerCount() const { return pointerLayers_.size(); }

    // The changed pixels the last paint that drew anything drew afresh, in the kept image's
    // pixels (origin top left; it drew them in whole cells of 4 pixels a side): the cost of a
    // paint is this area, not the board.
    const QRegion& redrawn() const { return redrawn_; }
    // What changed and still waits to be drawn after the last paint, in the same pixels: there
    // the picture is not yet what drawing all at once gives.
    QRegion waiting() const { return waiting_ + baseWaiting_; }
    // The part of it where a mark still on the board waits to be shown; the rest only waits for
    // a mark that went to disappear from under the marks drawn over it.
    QRegion unshown() const { return waiting_ + baseMarkWaiting_; }

    // Look of the marks, in points.
    static constexpr double strokeWidth = 3;
    static constexpr double dotDiameter = 16;
    // A run of a stroke ends at this many segments, or before its points spread further than
    // `runSpan` points either way (a longer segment is drawn in pieces no longer than that);
    // neighbouring runs share their end point. So each run is small, and a paint draws only
    // the runs near what changed, never a long line through it.
    static constexpr int runSegments = 8;
    static constexpr double runSpan = 48;

private:
    // Points `from` to `to` (both included) of a stroke, and their bounds widened by the line
    // and its shadow, in layer coordinates. A segment longer than `runSpan` is a run of its own,
    // `from` to `from + 1`, kept whole and drawn in `pieces` equal pieces (0 for other runs):
    // what the layout keeps does not grow with how far a segment reaches.
    struct Run {
        qsizetype from = 0;
        qsizetype to = 0;
        int pieces = 0;
        QRectF reach;
    };
    struct Sublayer {
        enum class Kind { stroke, pointer };
        Kind kind = Kind::stroke;
        std::uint8_t slot = 0;
        QPolygonF points;           // stroke: the mapped points, layer coordinates
        std::vector<Run> runs;      // stroke
        std::vector<QRectF> chunks;  // stroke: the bounds of its runs, a chunk of them at a time
        QPointF position;           // pointer: the pointed spot, layer coordinates
        bool open = false;          // stroke: still being drawn
        mutable bool inBase = false;  // drawn in the base image (the entries in it are a prefix)
        std::uint64_t changedAt = 0;  // the compose count when it last changed
        std::uint64_t serial = 0;     // its number in order of coming, from 1
        // A live stroke's own drawing, the size of the kept image (made real only in the tiles it
        // draws in), while it has one; the areas
        // (layer coordinates) it changed in since the last compose, and the pixels of the
        // drawing not yet drawn afresh (when it is new, the tiles its runs reach).
        mutable KeptImage own;
        mutable std::vector<QRectF> ownDamaged;
        mutable QRegion ownWaiting;
        // While its drawing is laid over the base (a paint's budget at a time, as the lowest live
        // entry): what of it is there already, and what is left to lay.
        mutable bool laying = false;
        mutable QRegion ownLaid;
        mutable QRegion ownToLay;
        // Taken out of the base while its pixels are still there: the base waits to be drawn
        // afresh where it reaches, without it.
        mutable bool leftBase = false;
    };
    using Entry = std::list<Sublayer>::iterator;

    // Notes that `area` (layer coordinates) of `layer` must be drawn afresh: in the base image
    // when it is an entry of the base, in its own drawing when it has one. With `gone`, the entry
    // is leaving the board.
    void damage(const QRectF& area, const Sublayer& layer, bool gone = false);
    // Notes the band along the segment from `a` to `b` that its line and shadow reach.
    void damageSegment(QPointF a, QPointF b, const Sublayer& layer);
    void damageEntry(const Sublayer& layer, bool gone = false);
    // Notes what an entry leaving the board leaves to draw afresh.
    void leaveBoard(Sublayer& layer);
    // Brings a stroke's run bounds up to date after it gained points past `had`.
    static void measureRuns(Sublayer& layer, qsizetype had);

    using Cells = MarkCells;
    struct Painters;
    // The tiles (`tileCells` cells a side) that the stroke's runs reach into, as one region; adds
    // what looking cost to `spent`.
    QRegion reachTiles(const Sublayer& layer, Cells& cells, std::size_t& spent) const;
    // Brings `layer`'s own drawing up to date within `region`, in batches of cells while `spent`
    // is below `limit` (one batch anyway when `atLeastOne`).
    void drawOwnPass(Painters& painters, const Sublayer& layer, const QRegion& region, std::size_t& spent,
                     std::size_t limit, bool atLeastOne, Cells& cells) const;
    // What drawing a batch of the cells in `pieces` (pixels) would cost, from the runs whose
    // bounds reach them: of `only` in its own drawing, else of the picture (and the base with
    // `ofBase`). Adds what looking cost to `spent`.
    std::size_t estimate(const std::vector<QRect>& pieces, const Sublayer* only, bool ofBase,
                         std::size_t& spent) const;
    void compose(const QSizeF& size, qreal pixelRatio, std::size_t budget) const;
    // Draws `region` afresh in batches of cells from `resume` on, while `spent` is below `limit`
    // (and one batch anyway when `atLeastOne`); the base image too when `ofBase`. What it draws
    // no longer waits.
    void drawPass(Painters& painters, const QRegion& region, bool ofBase, int& resume, std::size_t& spent,
                  std::size_t limit, bool atLeastOne, Cells& cells) const;
    // Moves the lowest live entries into the base image while they have been still for a while
    // (or too many are live) and `spent` is below `budget`.
    void foldQuietEntries(Painters& painters, std::size_t& spent, std::size_t budget, Cells& cells) const;
    // Whether the entry has stopped changing: a finished stroke, a dot still for a while.
    bool quiet(const Sublayer& layer) const;
    // Whether the entry goes into the base at once where the base is drawn afresh everywhere: a
    // quiet one, or a stroke (one still drawn on comes out again when it gains points).
    bool goesInAtOnce(const Sublayer& layer) const;
    // Takes the stroke of the base that is still drawn on, and every entry above it, out of the
    // base, where a change of it would redraw every mark below it there: it keeps a drawing of
    // its own again. Not while the base waits everywhere, nor when too many would be live.
    void takeOutOfBase(const Sublayer& layer);
    // Whether the base waits to be drawn afresh everywhere (a board arriving whole, a resize).
    bool baseAllWaits() const;
    // Lays more of `layer`'s own drawing over the base while `spent` is below `budget` (a row of
    // tiles anyway when `forced`); whether all of it is there.
    bool layOverBase(Painters& painters, const Sublayer& layer, std::size_t& spent, std::size_t budget,
                     bool forced) const;
    // What of `layer`'s drawing lies in the base within `pixels` is taken out again: the base is
    // redrawn there without it, or `layer` changed there.
    void unlay(const Sublayer& layer, const QRegion& pixels) const;
    // `area` (layer coordinates) as the whole pixels of the kept image it covers, and back, a
    // pixel wider.
    QRect pixelsOf(const QRectF& area) const;
    QRectF areaOf(const QRect& pixels) const;
    void prepare(QPainter& painter, const QRegion& clip) const;
    // The noted areas, as whole pixels of the kept image.
    QRegion damagedPixels(const std::vector<QRectF>& areas) const;
    // Each region of what waits past `mostWaitingRects` rectangles becomes the tiles it reaches.
    void keepCoarse() const;
    // Draws afresh in `clip` the kept image: the base's pixels and the live entries over them.
    std::size_t redraw(Painters& painters, const QRegion& clip, Cells& cells, int id) const;
    // Clears `clip` of the base image; what it cost.
    std::size_t clearBase(Painters& painters, const QRegion& clip) const;
    // Draws more of the base's entries in `baseSlice_`'s cells (batch `id`), in order, at least one
    // and while `spent` is below `most`; whether all of them are there.
    bool drawBaseSlice(Painters& painters, std::size_t& spent, std::size_t most, Cells& cells, int id) const;
    // Goes on with the cells of the base drawn a slice of its entries at a time, on `limit` and half
    // of it again; once they are all there, draws the picture there too. Whether none is left.
    bool drawBaseSlices(Painters& painters, std::size_t& spent, std::size_t limit, Cells& cells) const;
    // Draws the dot on `painter`, a painter on `image`, if it reaches into the cells of batch `id`
    // (within `bounds`, pixels).
    std::size_t drawDotIfNear(QPainter& painter, KeptImage& image, const Sublayer& layer, const QRect& bounds,
                              Cells& cells, int id) const;
    // Draws the dot on `painter`, a painter on `image`, in `areas` (pixels) alone: through the
    // scratch image, as every dot is drawn, so that the pixels are the same whichever way it came.
    std::size_t layDot(QPainter& painter, KeptImage& image, const Sublayer& layer, const std::vector<QRect>& areas) const;
    // Brings `layer`'s own drawing up to date within `clip`.
    std::size_t drawOwn(Painters& painters, const Sublayer& layer, const QRegion& clip, Cells& cells) const;
    // Draws the stroke's shadow and line over clear pixels of `image` in the cells of batch `id`
    // within `bounds` (pixels), making real there first; `areas` gets where, in the kept image's
    // pixels.
    std::size_t renderStroke(KeptImage& image, const Sublayer& layer, const QRect& bounds,
                             Cells& cells, int id, std::vector<QRect>& areas, bool shownOnly = false) const;
    // Adds to `raster` the segments of the stroke's runs whose band reaches into the cells of batch
    // `id`, and to `under` those cells; what finding them cost.
    std::size_t gatherStroke(const Sublayer& layer, const QRectF& within, Cells& cells, int id,
                             StrokeRaster& raster, std::vector<int>& under) const;
    // A stroke's segments that reach into a batch, and the batch's cells they reach into.
    struct Gathered {
        std::unique_ptr<StrokeRaster> raster;
        std::vector<int> under;
    };
    // The pixels of an area (row by row) and which of the strokes looked at from the top first
    // covers each whole: 0 while none, else its place from the top (from 1). `left` counts the 0s.
    struct Uncovered {
        QRect rect;
        std::vector<std::uint16_t> coveredBy;
        std::size_t left = 0;
    };
    // Marks with `mark` in `uncovered` (taking them out of `left`) the pixels not covered yet that
    // the stroke's line covers whole within the cells of batch `id`, keeping in `gathered` what it
    // gathered; what it cost. With `lowest` (nothing lies below it to hide) it only gathers.
    std::size_t coverStroke(const Sublayer& layer, const QRectF& within, Cells& cells, int id,
                            std::vector<Uncovered>& uncovered, std::uint16_t mark, std::size_t& left,
                            Gathered& gathered, bool lowest) const;
    // Looks at the base's entries from the top down, on from the last looked at and while `spent`
    // is below `most` (one at least), until those above cover `baseSlice_`'s cells whole: the
    // ones below are hidden there and not drawn. Whether it is done.
    bool findHidden(std::size_t& spent, std::size_t most, Cells& cells, int id) const;
    // Takes out of batch `id` the cells of `baseSlice_` whose pixels the strokes looked at cover
    // whole (the strokes below show nowhere there); the bounds of the cells left, in pixels.
    QRect closeCovered(Cells& cells, int id) const;
    // The base's entries from the top down (to `sublayers_.rend()`).
    std::list<Sublayer>::const_reverse_iterator baseFromTop() const;
    // What drawing `units` of dot costs at the painted pixel ratio.
    std::size_t drawn(std::size_t units) const;
    // What making `pages` of a kept image real costs; noted among this paint's.
    std::size_t faults(std::size_t pages) const;
    // Renders the stroke on the scratch image and lays it over `painter`, a painter on `image`;
    // with `shownOnly`, only where the strokes above it in `baseSlice_` leave it shown; with
    // `ontoClear` (the batch's cells of `image` are clear), straight into `image`.
    std::size_t drawStroke(QPainter& painter, KeptImage& image, const Sublayer& layer, const QRect& bounds,
                           Cells& cells, int id, bool shownOnly = false, bool ontoClear = false) const;
    // Where the strokes looked at in `baseSlice_` above the one at place `mark` cover `pixels`
    // whole (non-zero), row by row into `hidden`; whether they cover all of it.
    bool hiddenIn(std::uint16_t mark, const QRect& pixels, std::vector<std::uint8_t>& hidden) const;

    std::list<Sublayer> sublayers_;  // bottom to top
    QHash<QUuid, Entry> strokeLayers_;
    std::map<std::uint8_t, Entry> pointerLayers_;

    QRectF mappedRect_;  // what the kept points were mapped into by the last `sync`
    bool mappedFlipped_ = false;

    // What was drawn, kept between paints (top-left pixels of the painted area).
    // Layer coordinates, changed since the last compose: among the live entries, among the base's,
    // and the part of that where a mark still on the board changed.
    mutable std::vector<QRectF> damaged_;
    mutable std::vector<QRectF> baseDamaged_;
    mutable std::vector<QRectF> baseMarkDamaged_;
    mutable bool damagedAll_ = true;
    mutable QSizeF composedSize_;
    mutable qreal composedRatio_ = 0;
    mutable KeptImage composed_;           // everything, as last painted
    mutable KeptImage base_;               // the entries of the base, as last painted
    mutable KeptImage halo_;               // scratch: one stroke rendered at a time, then laid over
    // Pixels not drawn afresh yet (a paint's budget ran out): where the live entries changed, where
    // the base image is behind, and the part of that where a mark of the base changed.
    mutable QRegion waiting_;
    mutable QRegion baseWaiting_;
    mutable QRegion baseMarkWaiting_;
    mutable int resumeLive_ = 0;           // the cell the next budgeted paint starts from, per pass
    mutable int resumeMark_ = 0;
    mutable int resumeBase_ = 0;
    mutable std::uint64_t composes_ = 0;
    mutable QRegion redrawn_;
    mutable std::size_t spent_ = 0;
    mutable std::size_t faultsSpent_ = 0;  // of what this paint spent, on making memory real
    mutable std::size_t syncSpent_ = 0;    // what `sync` spent laying strokes out since the last paint
    mutable std::unique_ptr<Cells> cells_;  // kept from paint to paint while the size stays
    // A batch of the base whose entries did not all fit one paint: its cells, the last of the
    // base's entries (from the bottom, by `serial`) drawn there, and whether all are. The picture
    // there waits until it is drawn there too; a change of the base there (an entry there moved or
    // left) starts the cells again.
    struct BaseSlice {
        QRegion clip;
        std::vector<int> cells;
        std::uint64_t drawnThrough = 0;
        bool allDrawn = false;
        // Seen from the top: the entries looked at so far (down to `lookedBelow`, by serial), the
        // strokes among them in that order (by serial), and which covers each pixel of the cells
        // first; once known, the lowest entry that shows there. Each stroke is drawn only where
        // none above it covers a pixel whole.
        std::vector<Uncovered> uncovered;
        std::vector<std::uint64_t> coverers;
        std::size_t uncoveredLeft = 0;
        // What looking gathered of each of those strokes (in the same order): drawing one there
        // takes the same segments and cells, and does not gather them again.
        std::vector<Gathered> gathered;
        std::uint64_t lookedBelow = std::numeric_limits<std::uint64_t>::max();
        bool hiddenKnown = false;
        std::uint64_t shownFrom = 0;
    };
    mutable std::optional<BaseSlice> baseSlice_;
    // The base waits everywhere since the whole picture was drawn anew (a board arriving whole, a
    // resize), and no stroke came out of it since: strokes still drawn on go in too.
    mutable bool drawnAnew_ = false;
    std::uint64_t serials_ = 0;  // entries are numbered as they come, so in their order
    // A pass draws its first batch past its limit only while the paint has spent less than this
    // (its budget and half of it again), so that passes that must get on do not pile up.
    mutable std::size_t forceBelow_ = std::numeric_limits<std::size_t>::max();
};

}  // namespace qm
