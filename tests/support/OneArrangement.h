#pragma once
// Whether displays form one arrangement from the root's origin: none overlapping, each joined to
// the rest through an edge they share over a stretch (a corner alone is not enough), so the
// pointer finds no gap between them. Read from what the X server lists, for tests.

#include <QPoint>
#include <QRect>

#include <algorithm>
#include <vector>

namespace qm::test {

inline bool formsOneArrangement(const std::vector<QRect>& rects)
{
    if (rects.empty())
        return false;
    const auto shared = [](int a, int aLength, int b, int bLength) {
        return std::min(a + aLength, b + bLength) - std::max(a, b);
    };
    const auto joined = [&](QRect a, QRect b) {
        const bool sideBySide = a.x() + a.width() == b.x() || b.x() + b.width() == a.x();
        const bool stacked = a.y() + a.height() == b.y() || b.y() + b.height() == a.y();
        return (sideBySide && shared(a.y(), a.height(), b.y(), b.height()) > 0) ||
               (stacked && shared(a.x(), a.width(), b.x(), b.width()) > 0);
    };
    QRect whole;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        whole |= rects[i];
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            if (rects[i].intersects(rects[j]))
                return false;
    }
    std::vector<bool> reached(rects.size(), false);
    reached[0] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = 0; j < rects.size() && !reached[i]; ++j)
                if (reached[j] && joined(rects[i], rects[j]))
                    reached[i] = grew = true;
    }
    return whole.topLeft() == QPoint(0, 0) && std::all_of(reached.begin(), reached.end(), [](bool r) { return r; });
}

}  // namespace qm::test
