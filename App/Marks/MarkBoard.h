#pragma once
// The marks of one display: each viewer's pointer by slot and the drawn strokes, bounded to 120
// strokes of 1500 points. Points are normalized (0...1 from the picture's top left). Changes
// only through `apply` (and `removeAll`, which empties it). GUI thread only.

#include "App/Packet/PacketTypes.h"

#include <QColor>
#include <QPointF>
#include <QUuid>

#include <cstdint>
#include <map>
#include <vector>

namespace qm {

class MarkBoard final {
public:
    struct Stroke {
        QUuid id;
        std::uint8_t slot = 0;
        std::vector<QPointF> points;  // at least one, at most maxPoints

        bool operator==(const Stroke&) const = default;
    };

    static constexpr std::size_t maxStrokes = 120;
    static constexpr std::size_t maxPoints = 1500;

    MarkBoard() = default;
    MarkBoard(const MarkBoard&) = delete;
    MarkBoard& operator=(const MarkBoard&) = delete;

    void apply(std::uint8_t slot, Packet::Mark kind, double x, double y);

    // Empties pointers, strokes and open strokes.
    void removeAll();
    // Removes the slot's pointer, open stroke and every stroke it drew.
    void removeSlot(std::uint8_t slot);

    const std::map<std::uint8_t, QPointF>& pointers() const { return pointers_; }
    const std::vector<Stroke>& strokes() const { return strokes_; }  // oldest first
    // The strokes that further `draw` marks extend, by slot.
    const std::map<std::uint8_t, QUuid>& openStrokes() const { return open_; }

    // One of eight fixed colours, by the slot's low three bits.
    static QColor color(std::uint8_t slot);

private:
    std::map<std::uint8_t, QPointF> pointers_;
    std::vector<Stroke> strokes_;
    std::map<std::uint8_t, QUuid> open_;  // the stroke that further `draw` marks of a slot extend
};

}  // namespace qm
