#pragma once
// Viewer messages the coordinator dropped before handling them, counted per viewer and reason
// until they are said. The coordinator says them at most once a second, one line per viewer and
// reason with its count, so a flood shows in the log without filling it. A plain value: its
// owner guards it.

#include "Platform/Net/PeerId.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace qm {

class MessageDrops {
public:
    enum class Reason {
        noControl,  // remote input from a viewer that holds no control
        behind,     // as many of the viewer's messages as may wait were already waiting
    };

    struct Line {
        PeerId peer;
        QString text;
        bool operator==(const Line&) const = default;
    };

    void count(const PeerId& peer, Reason reason);
    // The lines for what was counted since the last call, in no set order; the counts start again.
    std::vector<Line> take();

private:
    struct Counts {
        std::int64_t noControl = 0;
        std::int64_t behind = 0;
    };
    QHash<PeerId, Counts> counts_;
};

}  // namespace qm
