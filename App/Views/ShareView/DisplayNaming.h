#pragma once
// How the host screen names a display, the same everywhere it names one (map tiles and caption,
// activity strip, pickers, the control prompt): an extended desktop of this run by its place
// among them, else the name the system gives the monitor, else "Main screen" for the main
// display, else "Screen " and its place among the listed displays (the identifier only for one
// not listed). Pure functions of what they are given.

#include "Platform/Screen/FrameSource.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm::naming {

// What names come from: the listed displays, the run's extended desktops (identifiers, 0 for
// one whose display is gone) and the system's names of the displays it lists now.
struct Sources {
    const std::vector<CaptureDisplay>& displays;
    const std::vector<std::uint32_t>& extended;
    const std::vector<DisplayLabel>& labels;
};

// The name the system gives a monitor, when it lists one with that identifier and a name.
std::optional<QString> monitorName(std::uint32_t id, const std::vector<DisplayLabel>& labels);

// A listed display's name.
QString shortName(std::uint32_t id, const Sources& sources);

// A display identifier's name: the short name of the listed display that has it, else
// "Screen " and the identifier (also for 0, a viewer that watches nothing).
QString screenName(std::uint32_t id, const Sources& sources);

}  // namespace qm::naming
