#pragma once
// The root window's children as the server stacks them, bottom first, each with what decides
// whether and where it shows: read with one QueryTree and pipelined attribute and geometry
// requests. A child that went away meanwhile is left out.

#include <QRect>

#include <cstdint>
#include <vector>

namespace qm::x11 {

class Connection;

struct RootChild {
    std::uint32_t window = 0;
    QRect outer;                 // border included, in root pixels
    bool viewable = false;       // mapped, with every ancestor mapped
    bool inputOnly = false;      // draws nothing
    bool overrideRedirect = false;
};

std::vector<RootChild> rootChildren(const Connection& connection);

}  // namespace qm::x11
