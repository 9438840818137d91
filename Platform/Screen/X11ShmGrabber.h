#pragma once
// Reads a rectangle of the root window through MIT-SHM: the server writes the pixels straight
// into a shared segment of ours. The segment is marked for removal as soon as the server has
// attached it, so it goes away with the process whatever happens. Grown when a larger
// rectangle is asked for; one grab at a time, on the owner's thread.

#include "Platform/Async/Result.h"

#include <QRect>

#include <cstddef>
#include <cstdint>

namespace qm::x11 {

class Connection;

struct GrabbedPixels {
    std::uint8_t* pixels = nullptr;  // B, G, R, X; valid until the next grab
    int stride = 0;
    QSize size;
};

class ShmGrabber {
public:
    explicit ShmGrabber(Connection& connection) : connection_(connection) {}
    ~ShmGrabber();
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;

    // Fails when the segment cannot be made or the server refuses the read (a rectangle
    // outside the screen, a broken connection).
    Result<GrabbedPixels> grab(QRect rootRect);

private:
    Result<void> ensureCapacity(std::size_t bytes);
    void release();

    Connection& connection_;
    std::uint32_t segment_ = 0;  // the server's id for it; 0 when none is attached
    std::uint8_t* memory_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace qm::x11
