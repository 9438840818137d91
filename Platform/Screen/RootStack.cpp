#include "Platform/Screen/RootStack.h"

#include <algorithm>
#include <iterator>

namespace qm::x11 {

void RootStack::reset(std::vector<StackedWindow> children)
{
    children_ = std::move(children);
    // Drawn within its shape, hidden parts included: a part that comes into view later shows
    // what lay above it, never ours (what ours leaves counts as ours until drawn over anyway).
    for (StackedWindow& child : children_) {
        const QRegion shape = paints(child) ? shapeOf(child) : QRegion();
        child.originAtReset = child.outer.topLeft();
        child.drawn = shape.translated(-child.originAtReset);
        child.trusted = child.drawn;
        child.shapeAtReset = shape;
    }
    for (std::uint32_t ours : own_)
        distrustOver(ours);
    leftBehind_ = {};
    ownVisible_ = {};
    updateOwnArea();
}

void RootStack::created(std::uint32_t window, QRect outer, int border, bool inputOnly)
{
    if (contains(window))
        return;
    StackedWindow child;
    child.window = window;
    child.outer = outer;
    child.border = border;
    child.inputOnly = inputOnly;
    children_.push_back(std::move(child));
}

void RootStack::destroyed(std::uint32_t window)
{
    const auto gone = std::remove_if(children_.begin(), children_.end(),
                                     [window](const StackedWindow& child) { return child.window == window; });
    if (gone == children_.end())
        return;
    const QRect was = gone->outer;
    children_.erase(gone, children_.end());
    restackedIn(was);
}

void RootStack::mapped(std::uint32_t window)
{
    if (StackedWindow* child = find(window)) {
        child->mapped = true;
        child->drawn = child->trusted = {};  // it shows what was there until it draws
        restackedIn(child->outer);
    }
}

void RootStack::unmapped(std::uint32_t window)
{
    if (StackedWindow* child = find(window)) {
        child->mapped = false;
        child->drawn = child->trusted = {};
        restackedIn(child->outer);
    }
}

void RootStack::configured(std::uint32_t window, QRect outer, int border, std::uint32_t above)
{
    auto at = std::find_if(children_.begin(), children_.end(),
                           [window](const StackedWindow& child) { return child.window == window; });
    if (at == children_.end())
        return;
    StackedWindow moved = *at;
    const QRegion changed = QRegion(moved.outer) + outer;
    // A new size may have dropped or shifted what it drew: it counts once drawn again.
    if (outer.size() != moved.outer.size() || border != moved.border)
        moved.drawn = moved.trusted = {};
    moved.outer = outer;
    moved.border = border;
    children_.erase(at);
    auto sibling = std::find_if(children_.begin(), children_.end(),
                                [above](const StackedWindow& child) { return child.window == above; });
    if (above == 0)
        children_.insert(children_.begin(), std::move(moved));
    else if (sibling == children_.end())
        children_.push_back(std::move(moved));
    else
        children_.insert(sibling + 1, std::move(moved));
    restackedIn(changed);
}

void RootStack::movedTo(std::uint32_t window, QPoint topLeft)
{
    if (StackedWindow* child = find(window)) {
        const QRegion changed = QRegion(child->outer) + child->outer.translated(topLeft - child->outer.topLeft());
        child->outer.moveTopLeft(topLeft);
        restackedIn(changed);
    }
}

void RootStack::circulated(std::uint32_t window, bool onTop)
{
    auto at = std::find_if(children_.begin(), children_.end(),
                           [window](const StackedWindow& child) { return child.window == window; });
    if (at == children_.end())
        return;
    StackedWindow moved = std::move(*at);
    const QRect changed = moved.outer;
    children_.erase(at);
    children_.insert(onTop ? children_.end() : children_.begin(), std::move(moved));
    restackedIn(changed);
}

void RootStack::shaped(std::uint32_t window, std::optional<QRegion> shape)
{
    if (StackedWindow* child = find(window)) {
        child->shape = std::move(shape);
        restackedIn(child->outer);
    }
}

void RootStack::drawnIn(QRect area)
{
    QRegion remaining(area);
    QRegion coveredByOthers;
    for (auto child = children_.rbegin(); child != children_.rend() && !remaining.isEmpty(); ++child) {
        // An input-only window is not drawn on: what was drawn there is the window's below.
        if (!paints(*child) || !child->outer.intersects(remaining.boundingRect()))
            continue;
        const QRegion part = remaining.intersected(shapeOf(*child));
        if (part.isEmpty())
            continue;
        const QRegion inWindow = part.translated(-child->outer.topLeft());
        child->drawn += inWindow;
        if (!child->trusted.isEmpty())
            child->trusted -= inWindow;  // reported now
        remaining -= part;
        if (!own_.count(child->window))
            coveredByOthers += part;
    }
    // The topmost window where ours shows is above ours: what it drew there hides ours. Taken
    // from the area directly, as many reports come at once (every window over ours asked to
    // draw) and working the area out again for each cost far more.
    const bool covers = coveredByOthers.intersects(ownVisible_);
    if (covers)
        ownVisible_ -= coveredByOthers;
    // Whatever drew there, what ours left is gone from the screen.
    const bool drawnOverLeft = leftBehind_.intersects(area);
    if (drawnOverLeft)
        leftBehind_ -= area;
    if (covers || drawnOverLeft) {
        ownArea_ = ownVisible_ + leftBehind_;
        ownSeen_ += ownArea_;
    }
}

std::vector<RedrawRequest> RootStack::setOwn(std::set<std::uint32_t> holders)
{
    if (holders == own_)
        return {};
    std::vector<std::uint32_t> added;
    std::set_difference(holders.begin(), holders.end(), own_.begin(), own_.end(), std::back_inserter(added));
    own_ = std::move(holders);
    std::map<std::uint32_t, QRegion> asks;
    for (std::uint32_t ours : added)
        distrustOver(ours, &asks);
    updateOwnArea();
    std::vector<RedrawRequest> requests;
    for (auto& [window, area] : asks)
        requests.push_back({window, std::move(area)});
    return requests;
}

QRegion RootStack::startSpan()
{
    ownSeen_ = ownArea_;
    return ownArea_;
}

StackedWindow* RootStack::find(std::uint32_t window)
{
    for (StackedWindow& child : children_)
        if (child.window == window)
            return &child;
    return nullptr;
}

const StackedWindow* RootStack::find(std::uint32_t window) const
{
    return const_cast<RootStack*>(this)->find(window);
}

void RootStack::restackedIn(const QRegion& changed)
{
    // From the top, within the change only: what lies above hides a window's pixels, so what
    // it drew there is lost. Elsewhere nothing moved over anything.
    QRegion above;
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        if (!paints(*child) || !changed.intersects(child->outer))
            continue;
        const QRegion shape = shapeOf(*child);
        if (!child->drawn.isEmpty()) {
            const QPoint origin = child->outer.topLeft();
            child->drawn &= shape.translated(-origin);
            child->drawn -= above.translated(-origin);
            if (!child->trusted.isEmpty())
                child->trusted &= child->drawn;
        }
        above += shape & changed;
    }
    updateOwnArea();
}

void RootStack::updateOwnArea()
{
    // Ours shows where no window above it drew; only the windows that overlap ours are looked at.
    QRegion ownVisible;
    for (auto child = children_.begin(); child != children_.end(); ++child) {
        if (!paints(*child) || !own_.count(child->window))
            continue;
        QRegion visible = shapeOf(*child);
        for (auto above = child + 1; above != children_.end() && !visible.isEmpty(); ++above)
            if (paints(*above) && !above->drawn.isEmpty() && above->outer.intersects(child->outer))
                visible -= coverOf(*above);
        ownVisible += visible;
    }
    leftBehind_ += ownVisible_.subtracted(ownVisible);
    leftBehind_ -= ownVisible;
    ownVisible_ = ownVisible;
    ownArea_ = ownVisible_ + leftBehind_;
    ownSeen_ += ownArea_;
}

void RootStack::distrustOver(std::uint32_t ours, std::map<std::uint32_t, QRegion>* asks)
{
    // What a window held when the list was read is unknown: over ours it may be ours (a window
    // without a background keeps what was there), so there it covers ours only once it draws.
    // Its pixels move with it, so where it was then is measured from where it was then. Its
    // border is the server's, painted whenever it comes into view.
    const StackedWindow* held = find(ours);
    if (!held || held->shapeAtReset.isEmpty())
        return;
    const QRegion where = held->shapeAtReset;
    const QRect bounds = where.boundingRect();
    bool aboveOurs = false;
    for (StackedWindow& child : children_) {
        if (child.window == ours) {
            aboveOurs = true;
            continue;
        }
        if (child.trusted.isEmpty() || !bounds.intersects(child.trusted.boundingRect().translated(child.originAtReset)))
            continue;
        const QRect inside(QPoint(child.border, child.border),
                           child.outer.size() - QSize(2 * child.border, 2 * child.border));
        const QRegion unknown = child.trusted & where.translated(-child.originAtReset) & inside;
        if (unknown.isEmpty())
            continue;
        child.drawn -= unknown;
        child.trusted -= unknown;
        // Below ours nothing shows; raised, it is exposed and draws anyway.
        if (asks && aboveOurs && !own_.count(child.window))
            (*asks)[child.window] += unknown.translated(-child.border, -child.border);
    }
}

QRegion RootStack::coverOf(const StackedWindow& child) const { return child.drawn.translated(child.outer.topLeft()); }

QRegion RootStack::shapeOf(const StackedWindow& child) const
{
    if (!child.shape)
        return QRegion(child.outer);
    return child.shape->translated(child.outer.topLeft() + QPoint(child.border, child.border)) & child.outer;
}

}  // namespace qm::x11
