#pragma once
// The toolbar's drag: it begins only once the pointer has moved more than 8 points from where
// it was pressed, so a press that wobbles a little still clicks the button under it; once it
// has begun, the press is a drag to its release and clicks nothing.

#include <QPointF>

#include <cmath>
#include <optional>

namespace qm {

class ToolbarDrag {
public:
    static constexpr double threshold = 8;

    void press(QPointF at)
    {
        start_ = at;
        dragging_ = false;
    }
    // The translation from the press while dragging; nothing before the threshold or without a press.
    std::optional<QPointF> move(QPointF at)
    {
        if (!start_)
            return std::nullopt;
        const QPointF translation = at - *start_;
        if (!dragging_ && std::hypot(translation.x(), translation.y()) > threshold)
            dragging_ = true;
        return dragging_ ? std::optional(translation) : std::nullopt;
    }
    // Ends the press; true when it was a drag.
    bool release()
    {
        const bool was = dragging_;
        start_.reset();
        dragging_ = false;
        return was;
    }

    bool isPressed() const { return start_.has_value(); }
    bool isDragging() const { return dragging_; }

private:
    std::optional<QPointF> start_;
    bool dragging_ = false;
};

}  // namespace qm
