/*
 * Keeps how far desktops pushed the outputs right and down as two signed 32-bit CARDINAL words in
 * a root property, and works out how that shift changes. shiftAfterDrop follows the outputs' top
 * left across a drop, undoableShift limits an undo to what keeps everything at non-negative
 * coordinates, and movedLayout applies the result.
 */
#include "Platform/Screen/DisplayMover/X11OutputShift.h"

#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11Properties.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace qm::x11 {

namespace {

constexpr char kShiftRecord[] = "_QUILLIMARCH_OUTPUT_SHIFT";

// The top left of the outputs' bounding box; none without outputs.
std::optional<QPoint> outputsTopLeft(const RandrLayout& layout)
{
    if (layout.crtcs.empty())
        return std::nullopt;
    // Starting at the int maximum lets the first CRTC set both coordinates: CRTCs at (1920, 0) and
    // (0, 300) give (0, 300).
    QPoint topLeft(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    for (const CrtcState& crtc : layout.crtcs)
        topLeft = QPoint(std::min(topLeft.x(), crtc.rect.x()), std::min(topLeft.y(), crtc.rect.y()));
    return topLeft;
}

}  // namespace

QPoint recordedOutputShift(Connection& connection)
{
    xcb_connection_t* c = connection.get();
    const std::uint32_t atom = madeAtom(c, kShiftRecord);
    // An atom of 0 is read as no record, so the shift is (0, 0).
    if (atom == 0)
        return {};
    const std::vector<std::uint32_t> words = property32(c, connection.root(), atom, XCB_ATOM_CARDINAL);
    // A missing property or any count but two words also counts as no record.
    if (words.size() != 2)
        return {};
    // Words are read back as signed, and a negative value becomes 0.
    return QPoint(std::max(0, int(std::int32_t(words[0]))), std::max(0, int(std::int32_t(words[1]))));
}

void recordOutputShift(Connection& connection, QPoint shift)
{
    xcb_connection_t* c = connection.get();
    const std::uint32_t atom = madeAtom(c, kShiftRecord);
    if (atom == 0)
        return;
    const std::uint32_t words[] = {std::uint32_t(shift.x()), std::uint32_t(shift.y())};
    // A null shift deletes the property instead of storing zeros; the checked request waits for
    // the server, and any error is discarded.
    const xcb_void_cookie_t cookie =
        shift.isNull() ? xcb_delete_property_checked(c, connection.root(), atom)
                       : xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, connection.root(), atom,
                                                     XCB_ATOM_CARDINAL, 32, 2, words);
    std::free(xcb_request_check(c, cookie));
}

QPoint shiftAfterDrop(QPoint shift, const RandrLayout& before, const RandrLayout& after)
{
    if (!hasUnshownMonitor(after))
        return {};
    const std::optional<QPoint> from = outputsTopLeft(before), to = outputsTopLeft(after);
    // Example: shift (100, 0), outputs' top left moving from (100, 0) to (0, 0), gives (0, 0).
    if (from && to)
        shift += *to - *from;
    return QPoint(std::max(0, shift.x()), std::max(0, shift.y()));
}

QPoint undoableShift(const RandrLayout& layout, QPoint shift)
{
    int left = shift.x(), top = shift.y();
    // Only an axis with size limits the undo, so an axis without panning does not cap it; shift
    // (200, 50) with a CRTC at (150, 80) gives (150, 50).
    const auto keep = [&](QRect r) {
        if (r.width() > 0)
            left = std::min(left, r.x());
        if (r.height() > 0)
            top = std::min(top, r.y());
    };
    for (const CrtcState& crtc : layout.crtcs) {
        keep(crtc.rect);
        if (crtc.users)
            keep(crtc.users->total);
    }
    for (const MonitorState& m : layout.monitors)
        keep(m.rect);
    return QPoint(std::max(0, left), std::max(0, top));
}

RandrLayout movedLayout(const RandrLayout& layout, QPoint delta)
{
    RandrLayout moved = layout;
    for (CrtcState& crtc : moved.crtcs) {
        crtc.rect.translate(delta);
        if (crtc.users)
            crtc.users = movedBy(*crtc.users, delta);
    }
    for (MonitorState& m : moved.monitors)
        m.rect.translate(delta);
    return moved;
}

}  // namespace qm::x11
