#include "Platform/Screen/DisplayMover/DisplayArrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qm {

namespace {

// Edges as half-open ranges (QRect's right() and bottom() are one less).
long long sharedLength(int a, int aLength, int b, int bLength)
{
    return std::min<long long>(a + aLength, b + bLength) - std::max(a, b);
}

bool overlaps(QRect a, QRect b)
{
    return sharedLength(a.x(), a.width(), b.x(), b.width()) > 0 && sharedLength(a.y(), a.height(), b.y(), b.height()) > 0;
}

bool touches(QRect a, QRect b)
{
    const bool sideBySide = a.x() + a.width() == b.x() || b.x() + b.width() == a.x();
    const bool stacked = a.y() + a.height() == b.y() || b.y() + b.height() == a.y();
    return (sideBySide && sharedLength(a.y(), a.height(), b.y(), b.height()) > 0) ||
           (stacked && sharedLength(a.x(), a.width(), b.x(), b.width()) > 0);
}

bool overlapsAny(QRect rect, const std::vector<QRect>& others)
{
    return std::any_of(others.begin(), others.end(), [&](QRect o) { return overlaps(rect, o); });
}

Error refused(const QString& text) { return makeError(QStringLiteral("display arrangement"), 0, text); }

}  // namespace

QPoint snappedOrigin(QRect rect, const std::vector<QRect>& others)
{
    if (others.empty())
        return rect.topLeft();
    if (!overlapsAny(rect, others) &&
        std::any_of(others.begin(), others.end(), [&](QRect o) { return touches(rect, o); }))
        return rect.topLeft();

    const int w = rect.width(), h = rect.height();
    QPoint best = rect.topLeft();
    long long bestDistance = std::numeric_limits<long long>::max();
    for (QRect o : others) {
        // Beside each edge, slid along it only as far as needed to share a stretch of it.
        const int y = std::clamp(rect.y(), o.y() - h + 1, o.y() + o.height() - 1);
        const int x = std::clamp(rect.x(), o.x() - w + 1, o.x() + o.width() - 1);
        const QPoint candidates[] = {{o.x() - w, y}, {o.x() + o.width(), y}, {x, o.y() - h}, {x, o.y() + o.height()}};
        for (QPoint c : candidates) {
            if (overlapsAny(QRect(c, rect.size()), others))
                continue;
            const long long dx = c.x() - rect.x(), dy = c.y() - rect.y();
            const long long distance = dx * dx + dy * dy;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
    }
    // Right of the right-most display is always free, so a candidate was found.
    return best;
}

namespace {

// How far a group of displays moves as one to join `placed`: the shortest shift that puts one of
// its displays beside an edge of a placed one, sharing a stretch of it, with none of them
// overlapping a placed display or one of `others` (displays not placed yet). Along each edge the
// display is slid as little as needed to share a stretch, or further, just past a display in
// the way. Each display is tried against each edge, never the group's bounding box, which could
// "touch" through an empty notch and leave every display apart. With `rootBound`, shifts that
// take a display left of or above the origin are passed over. None when no place beside a
// placed display is free.
std::optional<QPoint> joiningShift(const std::vector<QRect>& group, const std::vector<QRect>& placed,
                                   const std::vector<QRect>& others, bool rootBound)
{
    std::optional<QPoint> best;
    long long bestDistance = std::numeric_limits<long long>::max();
    const auto fits = [&](QPoint shift) {
        return std::all_of(group.begin(), group.end(), [&](QRect r) {
            const QRect moved = r.translated(shift);
            return !overlapsAny(moved, placed) && !overlapsAny(moved, others) &&
                   (!rootBound || (moved.x() >= 0 && moved.y() >= 0));
        });
    };
    const auto consider = [&](QPoint shift) {
        const long long distance = (long long)shift.x() * shift.x() + (long long)shift.y() * shift.y();
        if (distance < bestDistance && fits(shift)) {
            bestDistance = distance;
            best = shift;
        }
    };
    // The shifts along one axis that take the group just clear of a display in the way, level
    // with one, or to the origin's edge: where a slide along an edge may stop.
    std::vector<QRect> obstacles = placed;
    obstacles.insert(obstacles.end(), others.begin(), others.end());
    const auto stops = [&](auto start, auto length) {
        std::vector<int> shifts;
        for (QRect r : group) {
            for (QRect o : obstacles) {
                shifts.push_back(start(o) - length(r) - start(r));
                shifts.push_back(start(o) + length(o) - start(r));
                shifts.push_back(start(o) - start(r));
                shifts.push_back(start(o) + length(o) - length(r) - start(r));
            }
            if (rootBound)
                shifts.push_back(-start(r));
        }
        return shifts;
    };
    const std::vector<int> xStops = stops([](QRect r) { return r.x(); }, [](QRect r) { return r.width(); });
    const std::vector<int> yStops = stops([](QRect r) { return r.y(); }, [](QRect r) { return r.height(); });
    for (QRect g : group) {
        const int w = g.width(), h = g.height();
        for (QRect o : placed) {
            // Beside a vertical edge: x is fixed, y may slide while a stretch stays shared.
            const auto yShares = [&](int dy) { return g.y() + dy > o.y() - h && g.y() + dy < o.y() + o.height(); };
            const auto xShares = [&](int dx) { return g.x() + dx > o.x() - w && g.x() + dx < o.x() + o.width(); };
            const int nearestY = std::clamp(g.y(), o.y() - h + 1, o.y() + o.height() - 1) - g.y();
            const int nearestX = std::clamp(g.x(), o.x() - w + 1, o.x() + o.width() - 1) - g.x();
            for (int dx : {o.x() - w - g.x(), o.x() + o.width() - g.x()}) {
                consider({dx, nearestY});
                for (int dy : yStops)
                    if (yShares(dy))
                        consider({dx, dy});
            }
            for (int dy : {o.y() - h - g.y(), o.y() + o.height() - g.y()}) {
                consider({nearestX, dy});
                for (int dx : xStops)
                    if (xShares(dx))
                        consider({dx, dy});
            }
        }
    }
    return best;
}

// `closeGaps`, where `rootBound` says whether a group may move left of or above the origin (it
// may not in root coordinates; before a drop's shift it may). Every display ends joined: a group
// joins as a whole where it can, first clear of the displays not placed yet, else over them (they
// move off in their turn); a group that cannot join as a whole without negative coordinates
// joins one display at a time, and a single display always can (right of the right-most).
std::vector<ArrangedDisplay> joinGroups(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& fixed,
                                        bool rootBound)
{
    const std::size_t n = displays.size();
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i)
        placed[i] = std::find(fixed.begin(), fixed.end(), displays[i].id) != fixed.end();
    if (std::none_of(placed.begin(), placed.end(), [](bool p) { return p; }))
        return displays;
    // Displays that overlap from the start (mirrors) may stay so; no move makes a new overlap.
    std::vector<std::vector<bool>> overlappedAtStart(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            overlappedAtStart[i][j] = i != j && overlaps(displays[i].rect, displays[j].rect);
    const auto near = [&](std::size_t a, std::size_t b) {
        return touches(displays[a].rect, displays[b].rect) ||
               (overlappedAtStart[a][b] && overlaps(displays[a].rect, displays[b].rect));
    };
    const auto newlyOverlaps = [&](std::size_t a, std::size_t b) {
        return !overlappedAtStart[a][b] && overlaps(displays[a].rect, displays[b].rect);
    };
    // Everything that reaches a placed display, overlapping none it did not from the start, is
    // placed.
    const auto spread = [&] {
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (placed[i])
                    continue;
                bool reaches = false, clear = true;
                for (std::size_t j = 0; j < n; ++j)
                    if (placed[j]) {
                        reaches |= near(i, j);
                        clear &= !newlyOverlaps(i, j);
                    }
                if (reaches && clear)
                    placed[i] = grew = true;
            }
        }
    };
    spread();
    for (auto start = std::find(placed.begin(), placed.end(), false); start != placed.end();
         start = std::find(placed.begin(), placed.end(), false)) {
        // The group of `start`: what reaches it among the displays not placed.
        std::vector<std::size_t> group{std::size_t(start - placed.begin())};
        for (std::size_t k = 0; k < group.size(); ++k)
            for (std::size_t j = 0; j < n; ++j)
                if (!placed[j] && std::find(group.begin(), group.end(), j) == group.end() && near(group[k], j))
                    group.push_back(j);
        std::vector<QRect> settled, others;
        for (std::size_t j = 0; j < n; ++j)
            if (placed[j])
                settled.push_back(displays[j].rect);
            else if (std::find(group.begin(), group.end(), j) == group.end())
                others.push_back(displays[j].rect);
        const auto rectsOf = [&](const std::vector<std::size_t>& members) {
            std::vector<QRect> rects;
            for (std::size_t i : members)
                rects.push_back(displays[i].rect);
            return rects;
        };
        std::optional<QPoint> shift = joiningShift(rectsOf(group), settled, others, rootBound);
        if (!shift)
            shift = joiningShift(rectsOf(group), settled, {}, rootBound);
        if (!shift && group.size() > 1) {
            group.resize(1);
            shift = joiningShift(rectsOf(group), settled, others, rootBound);
            if (!shift)
                shift = joiningShift(rectsOf(group), settled, {}, rootBound);
        }
        if (!shift) {
            // Only a display that cannot lie beside any edge at all: right of the right-most.
            const auto rightMost = std::max_element(settled.begin(), settled.end(), [](QRect a, QRect b) {
                return a.x() + a.width() < b.x() + b.width();
            });
            shift = QPoint(rightMost->x() + rightMost->width(), rightMost->y()) - displays[group.front()].rect.topLeft();
        }
        for (std::size_t i : group) {
            displays[i].rect.translate(*shift);
            placed[i] = true;
            // Where it moved, it no longer overlaps what it overlapped.
            for (std::size_t j = 0; j < n; ++j)
                overlappedAtStart[i][j] = overlappedAtStart[j][i] =
                    overlappedAtStart[i][j] && std::find(group.begin(), group.end(), j) != group.end();
        }
        spread();
    }
    return displays;
}

}  // namespace

std::vector<ArrangedDisplay> closeGaps(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& fixed)
{
    return joinGroups(std::move(displays), fixed, true);
}

std::vector<ArrangedDisplay> settleLoose(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& loose)
{
    const auto isLoose = [&](const ArrangedDisplay& d) {
        return std::find(loose.begin(), loose.end(), d.id) != loose.end();
    };
    std::vector<QRect> settled;
    std::vector<std::uint32_t> fixed;
    for (const ArrangedDisplay& d : displays)
        if (!isLoose(d)) {
            settled.push_back(d.rect);
            fixed.push_back(d.id);
        }
    for (ArrangedDisplay& d : displays) {
        if (!isLoose(d))
            continue;
        if (overlapsAny(d.rect, settled))
            if (std::optional<QPoint> shift = joiningShift({d.rect}, settled, {}, true))
                d.rect.translate(*shift);
        settled.push_back(d.rect);
    }
    return joinGroups(std::move(displays), fixed, true);
}

Result<Arrangement> arrangeDrop(const std::vector<ArrangedDisplay>& displays, std::uint32_t moved, QPointF origin,
                                ScreenLimits limits)
{
    const auto movedAt = std::find_if(displays.begin(), displays.end(),
                                      [&](const ArrangedDisplay& d) { return d.id == moved; });
    if (movedAt == displays.end())
        return refused(QStringLiteral("That display no longer exists."));
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return refused(QStringLiteral("The display cannot be moved to a place that is not a number."));
    const double x = std::round(origin.x()), y = std::round(origin.y());
    constexpr double lowest = -32768, highest = 32767;
    if (x < lowest || x > highest || y < lowest || y > highest)
        return refused(QStringLiteral("The display cannot be moved that far."));

    QPoint frameOrigin(0, 0);
    for (const ArrangedDisplay& d : displays)
        if (d.primary) {
            frameOrigin = d.rect.topLeft();
            break;
        }
    std::vector<QRect> others;
    for (const ArrangedDisplay& d : displays)
        if (d.id != moved)
            others.push_back(d.rect);
    const QRect dropped(QPoint(int(x), int(y)) + frameOrigin, movedAt->rect.size());
    const QPoint landed = snappedOrigin(dropped, others);

    Arrangement result;
    result.displays = displays;
    for (ArrangedDisplay& d : result.displays)
        if (d.id == moved)
            d.rect.moveTopLeft(landed);
    // What the moved display no longer joins to (the displays it left behind) closes up to it.
    result.displays = joinGroups(std::move(result.displays), {moved}, false);
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    for (ArrangedDisplay& d : result.displays) {
        left = std::min(left, d.rect.x());
        top = std::min(top, d.rect.y());
    }
    long long width = 0, height = 0;
    for (ArrangedDisplay& d : result.displays) {
        d.rect.translate(-left, -top);
        width = std::max<long long>(width, d.rect.x() + d.rect.width());
        height = std::max<long long>(height, d.rect.y() + d.rect.height());
    }
    if (width > limits.maximum.width() || height > limits.maximum.height())
        return refused(QStringLiteral("The screens would not fit on the X screen, which is at most %1 by %2 pixels.")
                           .arg(limits.maximum.width())
                           .arg(limits.maximum.height()));
    result.screen = QSize(std::max(int(width), limits.minimum.width()), std::max(int(height), limits.minimum.height()));
    return result;
}

}  // namespace qm
