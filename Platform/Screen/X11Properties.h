#pragma once
// Atoms and window properties, the small reads that EWMH needs.

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace qm::x11 {

// The atom of `name` if the server knows it already (a round trip); none otherwise.
std::optional<std::uint32_t> existingAtom(xcb_connection_t* c, const char* name);
// The atom of `name`, made when the server has none yet (a round trip); 0 when it failed.
std::uint32_t madeAtom(xcb_connection_t* c, const char* name);

// The 32-bit values of `window`'s property of type `type` (empty when absent or of another
// format). A round trip.
std::vector<std::uint32_t> property32(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                      std::uint32_t type);

}  // namespace qm::x11
