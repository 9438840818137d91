/*
 * Applies viewers' marks to the board: `draw` extends a slot's open stroke or starts one, while
 * the other kinds move, lift or wipe a slot's marks. Strokes are kept oldest first and open
 * strokes are found by id, so a stroke dropped by the cap is simply started anew on that slot's
 * next draw.
 */
#include "App/Marks/MarkBoard.h"

#include <algorithm>
#include <array>

namespace qm {

void MarkBoard::apply(std::uint8_t slot, Packet::Mark kind, double x, double y)
{
    const QPointF point(x, y);
    switch (kind) {
    case Packet::Mark::point:
        pointers_[slot] = point;
        // A pointer that only moves ends the slot's stroke, so its next draw starts a new one.
        open_.erase(slot);
        return;
    case Packet::Mark::draw: {
        pointers_[slot] = point;
        if (auto open = open_.find(slot); open != open_.end()) {
            const auto stroke = std::find_if(strokes_.rbegin(), strokes_.rend(),
                                             [&](const Stroke& s) { return s.id == open->second; });
            if (stroke != strokes_.rend()) {
                // A full stroke stays open and drops the point: the pointer still moves.
                if (stroke->points.size() < maxPoints)
                    stroke->points.push_back(point);
                return;
            }
            // The stroke fell to the stroke cap: start a new one.
        }
        Stroke stroke{QUuid::createUuid(), slot, {point}};
        open_[slot] = stroke.id;
        strokes_.push_back(std::move(stroke));
        // The cap drops the oldest stroke; if that was another slot's open one, its id stays in
        // `open_`, finds nothing, and that slot's next draw starts afresh.
        if (strokes_.size() > maxStrokes)
            strokes_.erase(strokes_.begin());
        return;
    }
    case Packet::Mark::lift:
        pointers_.erase(slot);
        open_.erase(slot);
        return;
    case Packet::Mark::clear:
        removeSlot(slot);
        return;
    }
}

void MarkBoard::removeAll()
{
    pointers_.clear();
    strokes_.clear();
    open_.clear();
}

void MarkBoard::removeSlot(std::uint8_t slot)
{
    pointers_.erase(slot);
    open_.erase(slot);
    std::erase_if(strokes_, [slot](const Stroke& s) { return s.slot == slot; });
}

QColor MarkBoard::color(std::uint8_t slot)
{
    static constexpr std::array<std::array<float, 3>, 8> palette{{
        {0.98f, 0.45f, 0.25f},
        {0.42f, 0.78f, 0.56f},
        {0.98f, 0.80f, 0.35f},
        {0.55f, 0.70f, 0.96f},
        {0.86f, 0.56f, 0.86f},
        {0.55f, 0.86f, 0.82f},
        {0.96f, 0.66f, 0.55f},
        {0.76f, 0.82f, 0.44f},
    }};
    // Slots past 7 reuse colours: slot 9 and slot 1 both get the second entry.
    const auto& rgb = palette[slot & 7];
    return QColor::fromRgbF(rgb[0], rgb[1], rgb[2], 1.0f);
}

}  // namespace qm
