/*
 * Turns a controller's button mask and position into ordered pointer actions: a move or drag when
 * the position changed, then ups for released buttons, then downs for pressed ones. It then
 * records the new mask and position. Left presses count multi-clicks against the previous left
 * press, capped at maxClicks.
 */
#include "App/Control/PointerState.h"

#include <QLineF>

#include <algorithm>

namespace qm {

namespace {
constexpr std::uint8_t kLeft = 1;
constexpr std::uint8_t kRight = 2;
}  // namespace

std::vector<PointerState::Button> PointerState::all(std::uint8_t mask)
{
    std::vector<Button> buttons;
    if (mask & kLeft)
        buttons.push_back(Button::left);
    if (mask & kRight)
        buttons.push_back(Button::right);
    return buttons;
}

std::vector<PointerState::Action> PointerState::admit(std::uint8_t buttons, QPointF point, double now)
{
    std::vector<Action> actions;
    // For example, held 1 and buttons 2 give released 1 and pressed 2: a left up, then a right
    // down.
    const std::uint8_t released = held & ~buttons;
    const std::uint8_t pressed = buttons & ~held;

    // Exact comparison: any change of the sample is a movement.
    if (!at || at->x() != point.x() || at->y() != point.y()) {
        if (held != 0)
            actions.push_back(Action::drag(point, (held & kLeft) ? Button::left : Button::right));
        else
            actions.push_back(Action::move(point));
    }
    for (Button b : all(released))
        actions.push_back(Action::up(point, b, b == Button::left ? clicks : 1));
    for (Button b : all(pressed)) {
        if (b == Button::right) {
            actions.push_back(Action::down(point, b, 1));
            continue;
        }
        int count = 1;
        if (lastDown && QLineF(lastDown->at, point).length() <= multiClickDistance &&
            now - lastDown->when <= multiClickInterval)
            count = std::min(clicks + 1, maxClicks);
        clicks = count;
        lastDown = Press{point, now};
        actions.push_back(Action::down(point, b, count));
    }
    held = buttons;
    at = point;
    return actions;
}

}  // namespace qm
