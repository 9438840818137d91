#pragma once
// One controlling viewer's pointer on the host: the buttons it holds, where it was last, and
// the click count of its last left press. `admit` turns each new input sample into the pointer
// actions to post, in order. A plain value; its owner passes the uptime in.

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

struct PointerState {
    enum class Button { left, right };

    struct Action {
        enum class Kind { move, drag, down, up };
        Kind kind = Kind::move;
        QPointF at;
        Button button = Button::left;  // drag, down, up
        int clicks = 1;                // down, up

        static Action move(QPointF p) { return {Kind::move, p, Button::left, 1}; }
        static Action drag(QPointF p, Button b) { return {Kind::drag, p, b, 1}; }
        static Action down(QPointF p, Button b, int clicks) { return {Kind::down, p, b, clicks}; }
        static Action up(QPointF p, Button b, int clicks) { return {Kind::up, p, b, clicks}; }

        bool operator==(const Action&) const = default;
    };

    struct Press {
        QPointF at;
        double when = 0;  // uptime seconds
    };

    static constexpr double multiClickDistance = 4.0;  // points
    static constexpr double multiClickInterval = 0.5;  // seconds
    static constexpr int maxClicks = 3;

    std::uint8_t held = 0;  // bit 0 left, bit 1 right
    std::optional<QPointF> at;
    std::optional<Press> lastDown;
    int clicks = 1;

    // Takes the new button mask `buttons` at `point` (global display coordinates) and returns
    // the actions that get the host's pointer there.
    std::vector<Action> admit(std::uint8_t buttons, QPointF point, double now);

    // The buttons of a mask, left first.
    static std::vector<Button> all(std::uint8_t mask);
};

}  // namespace qm
