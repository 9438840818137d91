#include "Platform/Screen/DisplayMover/X11PanningArea.h"

#include <algorithm>

namespace qm::x11 {

namespace {

// One axis, as edges [first, last) for the area and the tracking area.
struct Axis {
    int first, last, trackFirst, trackLast, borderFirst, borderLast;
};

// The server's fit of one axis after a resize: an empty axis turns panning off along it; an area
// narrower than the mode grows to it; one past the screen moves inside, then is cut to it.
void fit(Axis& a, int mode, int screen)
{
    if (a.last <= a.first) {
        a = Axis{0, 0, 0, 0, 0, 0};
        return;
    }
    if (a.first < 0) {
        a.last -= a.first;
        a.first = 0;
    }
    if (a.last < a.first + mode)
        a.last = a.first + mode;
    if (a.last > screen) {
        a.first = std::max(0, a.first - (a.last - screen));
        a.last = screen;
    }
    if (a.borderFirst + a.borderLast > mode)
        a.borderFirst = a.borderLast = 0;
}

void stretch(Axis& a, int delta, int mode, int screen)
{
    if (a.last > a.trackFirst)
        a.last += delta;
    if (a.trackLast > a.trackFirst)
        a.trackLast += delta;
    fit(a, mode, screen);
}

}  // namespace

PanningArea movedBy(const PanningArea& area, QPoint delta)
{
    const auto moved = [&](QRect r) {
        return r.translated(r.width() > 0 ? delta.x() : 0, r.height() > 0 ? delta.y() : 0);
    };
    return PanningArea{moved(area.total), moved(area.tracking), area.border};
}

PanningArea stretchedPanning(const PanningArea& area, QSize mode, QSize from, QSize to)
{
    if (area.isEmpty() || from == to)
        return area;
    const QRect& t = area.total;
    const QRect& k = area.tracking;
    Axis x{t.left(), t.right() + 1, k.left(), k.right() + 1, area.border.left(), area.border.right()};
    Axis y{t.top(), t.bottom() + 1, k.top(), k.bottom() + 1, area.border.top(), area.border.bottom()};
    stretch(x, to.width() - from.width(), mode.width(), to.width());
    stretch(y, to.height() - from.height(), mode.height(), to.height());
    PanningArea result;
    result.total = QRect(QPoint(x.first, y.first), QPoint(x.last - 1, y.last - 1));
    result.tracking = QRect(QPoint(x.trackFirst, y.trackFirst), QPoint(x.trackLast - 1, y.trackLast - 1));
    result.border = QMargins(x.borderFirst, y.borderFirst, x.borderLast, y.borderLast);
    return result;
}

}  // namespace qm::x11
