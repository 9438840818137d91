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
// its displays beside an edge of a placed one (slid along it only as far as needed to share a
// stretch of it) with none of them overlapping a placed display or one of `others` (displays
// not placed yet). Each display is tried against each edge, never the group's bounding box,
// which could "touch" through an empty notch and leave every display apart. With `rootBound`,
// shifts that take a display left of or above the origin are passed over. None when no place
// beside a placed display is free: the group then stays where it is.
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
    for (QRect g : group) {
        const int w = g.width(), h = g.height();
        for (QRect o : placed) {
            const int y = std::clamp(g.y(), o.y() - h + 1, o.y() + o.height() - 1);
            const int x = std::clamp(g.x(), o.x() - w + 1, o.x() + o.width() - 1);
            const QPoint beside[] = {{o.x() - w, y}, {o.x() + o.width(), y}, {x, o.y() - h}, {x, o.y() + o.height()}};
            for (QPoint c : beside) {
                const QPoint shift = c - g.topLeft();
                const long long distance = (long long)shift.x() * shift.x() + (long long)shift.y() * shift.y();
                if (distance < bestDistance && fits(shift)) {
                    bestDistance = distance;
                    best = shift;
                }
            }
        }
    }
    return best;
}

// `closeGaps`, where `rootBound` says whether a group may move left of or above the origin (it
// may not in root coordinates; before a drop's shift it may).
std::vector<ArrangedDisplay> joinGroups(std::vector<ArrangedDisplay> displays, const std::vector<std::uint32_t>& fixed,
                                        bool rootBound)
{
    const std::size_t n = displays.size();
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i)
        placed[i] = std::find(fixed.begin(), fixed.end(), displays[i].id) != fixed.end();
    if (std::none_of(placed.begin(), placed.end(), [](bool p) { return p; }))
        return displays;
    const auto near = [&](std::size_t a, std::size_t b) {
        return overlaps(displays[a].rect, displays[b].rect) || touches(displays[a].rect, displays[b].rect);
    };
    // Everything that reaches a placed display is placed.
    const auto spread = [&] {
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n && !placed[i]; ++j)
                    if (placed[j] && near(i, j))
                        placed[i] = grew = true;
        }
    };
    spread();
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start])
            continue;
        // The group of `start`: what reaches it among the displays not placed.
        std::vector<std::size_t> group{start};
        for (std::size_t k = 0; k < group.size(); ++k)
            for (std::size_t j = 0; j < n; ++j)
                if (!placed[j] && std::find(group.begin(), group.end(), j) == group.end() && near(group[k], j))
                    group.push_back(j);
        std::vector<QRect> rects, settled, others;
        for (std::size_t i : group)
            rects.push_back(displays[i].rect);
        for (std::size_t j = 0; j < n; ++j)
            if (placed[j])
                settled.push_back(displays[j].rect);
            else if (std::find(group.begin(), group.end(), j) == group.end())
                others.push_back(displays[j].rect);
        const std::optional<QPoint> shift = joiningShift(rects, settled, others, rootBound);
        for (std::size_t i : group) {
            if (shift)
                displays[i].rect.translate(*shift);
            placed[i] = true;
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
