#pragma once
// Extended desktops: displays that exist only in software. On X11 such a desktop is a RandR 1.5
// client monitor with no output, on a framebuffer grown to hold it; it is listed and captured like
// any monitor, and its identifier is its name atom. The X11 implementation is X11VirtualDisplays
// next to this file; tests use tests/fixtures/FakeVirtualDisplays.
//
// Sizes are points (one X pixel per point: X11 has no scale per monitor).

#include "Platform/Async/Result.h"

#include <QSize>
#include <QString>

#include <cstdint>

namespace qm {

class VirtualDisplaySystem {
public:
    // At most this many desktops of one process exist at once; a further one is refused.
    static constexpr int kMaximum = 8;

    virtual ~VirtualDisplaySystem() = default;

    // Makes a desktop of `points` right of every display, its top at 0, named `name`, or
    // "`name` (2)", "(3)", "(4)" where a name is taken. Gives its identifier; a refusal leaves
    // nothing behind. Short: a few requests to the server. GUI thread.
    virtual Result<std::uint32_t> create(const QString& name, QSize points) = 0;

    // Starts removing a desktop made here and returns at once. Windows on it move to the primary
    // display before the screen shrinks. Unknown identifiers are ignored. GUI thread.
    virtual void remove(std::uint32_t id) = 0;
};

}  // namespace qm
