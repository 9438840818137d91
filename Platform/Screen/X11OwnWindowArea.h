#pragma once
// What shows of this process's windows on the screen, followed from the X server's reports on
// the stream's connection: the root's children in a model (`RootStack`, kept from structure
// events on the root and shape events on its children, read whole once at start) and each of
// our windows counted by the root child that holds it (a window manager puts a client window in
// a frame of its own; looked up once per window and again after a reparenting or destruction).
// A frame's cost does not grow with the windows on the desktop: it reads the events that came
// in, nothing more. Windows of other programs above ours are never part of it.

#include "Platform/Screen/RootStack.h"
#include "Platform/Screen/X11DamageWatch.h"

#include <QRegion>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qm::x11 {

class Connection;

class OwnWindowArea final : public EventFollower {
public:
    // Asks for the root's structure events and reads its children once.
    explicit OwnWindowArea(Connection& connection);

    void drawn(QRect rootArea) override;
    void event(const xcb_generic_event_t& event) override;

    // `own` (X windows of this process) is what counts as ours from now on. The windows above a
    // window of ours seen for the first time are asked to draw again where they lie over it.
    void follow(const std::vector<std::uint32_t>& own);
    // What shows of ours now, in root pixels, from the events read so far; a grab follows.
    QRegion beforeGrab() { return stack_.startSpan(); }
    // What showed of ours at any moment since `beforeGrab`, once the events that came in
    // meanwhile are read.
    QRegion afterGrab() const { return stack_.span(); }

private:
    void readChildren();
    // A window that became the root's child (created there, or reparented to it: `outer` none).
    void add(std::uint32_t window, std::optional<QRect> outer, int border);
    std::optional<QRegion> readShape(std::uint32_t window);

    Connection& connection_;
    RootStack stack_;
    std::uint8_t shapeNotify_ = 0;  // 0 without the shape extension
    std::map<std::uint32_t, std::uint32_t> holders_;  // our window -> the root child holding it
    std::vector<std::uint32_t> own_;
};

}  // namespace qm::x11
