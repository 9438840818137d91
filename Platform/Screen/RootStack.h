#pragma once
// A model of the root window's children, kept from the server's reports: their stacking order,
// outer rectangles, map state and bounding shapes (structure events on the root, shape events),
// and where each has drawn since that part of it last came into view (DAMAGE reports on the
// root, given to the topmost window there). From it, what shows of a set of our top-level
// windows, with no request to the server.
//
// A window covers what lies below it only where it is shaped and has drawn: the server tells
// neither a window's background nor whether a client painted it, so a window without a
// background that drew nothing covers nothing, and what showed there before stays on the
// screen. An input-only window shows nothing and clips nothing: drawing under it is the
// window's below, and it never covers. For the same reason the part of the screen one of our
// windows left (moved, resized, lowered, unmapped) still counts as ours until something draws
// there. Windows already there when the list is read count as drawn within their shapes,
// except where ours was then: what a window holds there is unknown (one without a background
// still shows ours), so it covers ours there only once it draws. An idle window never draws by
// itself, so those parts of the windows above ours are handed out to be asked for a redraw.
// Borders are the server's own pixels, painted whenever they come into view: always trusted.
//
// Pure: value types, no server; one owner (the stream's capture queue).

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qm::x11 {

struct StackedWindow {
    std::uint32_t window = 0;
    QRect outer;                        // border included, root pixels
    int border = 0;
    bool mapped = false;
    std::optional<QRegion> shape;       // bounding shape relative to the inside's top left; none: rectangular
    QRegion drawn;                      // relative to outer's top left
    bool inputOnly = false;             // shows and hides nothing
    // The part of `drawn` taken on trust when the list was read (no report since), and where
    // the window's top left was then: ours may still show there (see `reset`).
    QRegion trusted;
    QPoint originAtReset;
    QRegion shapeAtReset;  // root pixels, mapped windows only: where its pixels were then
};

// A part of a window above ours whose content is unknown: it counts once the window draws there,
// so the window is to be asked to draw it again.
struct RedrawRequest {
    std::uint32_t window = 0;
    QRegion area;  // the window's own coordinates: 0,0 is its inside's top left
    bool operator==(const RedrawRequest&) const = default;
};

class RootStack {
public:
    // The children as listed, bottom first; each counts as drawn within its shape (nothing says
    // otherwise), except over where a window of ours then was (now, or once it counts as ours).
    void reset(std::vector<StackedWindow> children);

    void created(std::uint32_t window, QRect outer, int border, bool inputOnly = false);  // on top, unmapped
    void destroyed(std::uint32_t window);                         // also: reparented away
    void mapped(std::uint32_t window);
    void unmapped(std::uint32_t window);
    // `above` is the sibling it now lies just above, 0 for the bottom.
    void configured(std::uint32_t window, QRect outer, int border, std::uint32_t above);
    void movedTo(std::uint32_t window, QPoint topLeft);  // by its gravity, in place in the stack
    void circulated(std::uint32_t window, bool onTop);
    void shaped(std::uint32_t window, std::optional<QRegion> shape);
    // Something was drawn in `area` (root pixels).
    void drawnIn(QRect area);

    // Our windows: the root children that hold them. A holder new to the set that was there
    // when the list was read leaves the windows above it unknown over where it was then: the
    // parts to ask for a redraw come back.
    std::vector<RedrawRequest> setOwn(std::set<std::uint32_t> holders);
    const std::set<std::uint32_t>& own() const { return own_; }
    // What shows of ours now: the visible part of our children and what they left undrawn.
    QRegion ownArea() const { return ownArea_; }
    // Starts a span at the current area (a grab follows), and everything `ownArea` was since
    // the span started: a grab made within it showed ours nowhere else.
    QRegion startSpan();
    QRegion span() const { return ownSeen_; }

    bool contains(std::uint32_t window) const { return find(window) != nullptr; }
    const std::vector<StackedWindow>& children() const { return children_; }

private:
    StackedWindow* find(std::uint32_t window);
    const StackedWindow* find(std::uint32_t window) const;
    // After a change of the stack within `changed` (root pixels): drawn parts that went out of
    // view there are forgotten; then the area of ours is worked out again.
    void restackedIn(const QRegion& changed);
    // What shows of ours, and what ours left behind (it counts until drawn over).
    void updateOwnArea();
    // A window of ours that was there when the list was read: nothing counts as drawn on trust
    // over where it was then. Adds the unknown parts of the windows above it to `asks`.
    void distrustOver(std::uint32_t ours, std::map<std::uint32_t, QRegion>* asks = nullptr);
    static bool paints(const StackedWindow& child) { return child.mapped && !child.inputOnly; }
    QRegion coverOf(const StackedWindow& child) const;  // where it shows its own pixels, root
    QRegion shapeOf(const StackedWindow& child) const;  // root

    std::vector<StackedWindow> children_;  // bottom first
    std::set<std::uint32_t> own_;
    QRegion ownVisible_;   // what shows of our children
    QRegion leftBehind_;   // where ours were and nothing drew since
    QRegion ownArea_;
    QRegion ownSeen_;  // every ownArea_ since the span started
};

}  // namespace qm::x11
