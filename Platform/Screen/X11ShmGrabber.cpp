/*
 * Keeps one SysV shared segment attached to the server and reuses it across grabs. `grab` makes
 * sure the segment holds width × height × 4 bytes, growing it by releasing the old one and making
 * a fresh one, then has the server write the root's pixels into it with ShmGetImage and hands out
 * a view of that memory. `release` undoes both sides, the server's attachment and our mapping, and
 * leaves the fields as they were before any grab.
 */
#include "Platform/Screen/X11ShmGrabber.h"

#include "Platform/Screen/X11Connection.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>

namespace qm::x11 {

ShmGrabber::~ShmGrabber() { release(); }

void ShmGrabber::release()
{
    // A broken connection cannot carry the detach request, so only the local mapping is undone
    // then.
    if (segment_ != 0 && !connection_.broken())
        xcb_shm_detach(connection_.get(), segment_);
    if (memory_)
        ::shmdt(memory_);
    segment_ = 0;
    memory_ = nullptr;
    capacity_ = 0;
}

Result<void> ShmGrabber::ensureCapacity(std::size_t bytes)
{
    // The segment never shrinks: a smaller grab reuses it.
    if (bytes <= capacity_)
        return {};
    // The old segment goes first; if making the new one fails, capacity is 0 and the next grab
    // tries again.
    release();
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return x11Error(errno, QStringLiteral("Could not make shared memory for screen capture."));
    void* memory = ::shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        const int failure = errno;
        ::shmctl(id, IPC_RMID, nullptr);
        return x11Error(failure, QStringLiteral("Could not map shared memory for screen capture."));
    }
    xcb_connection_t* c = connection_.get();
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // The attach is checked and waited on, so the server holds the segment before it is marked for
    // removal below.
    Freed<xcb_generic_error_t> error{xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(id), 0))};
    // Attached (or refused): either way nobody else needs to find the segment by its id.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        ::shmdt(memory);
        return x11Error(0, QStringLiteral("The X server refused our shared memory for screen capture."));
    }
    segment_ = segment;
    memory_ = static_cast<std::uint8_t*>(memory);
    capacity_ = bytes;
    return {};
}

Result<GrabbedPixels> ShmGrabber::grab(QRect rootRect)
{
    if (rootRect.isEmpty())
        return x11Error(0, QStringLiteral("Nothing to capture: the screen has no pixels."));
    // 1920×1080 asks for 8,294,400 bytes, four per pixel.
    const std::size_t bytes = std::size_t(rootRect.width()) * rootRect.height() * 4;
    if (Result<void> room = ensureCapacity(bytes); !room)
        return room.error();
    xcb_connection_t* c = connection_.get();
    xcb_generic_error_t* failure = nullptr;
    // The plane mask ~0u takes every plane; the Z pixmap is written at offset 0 of the segment.
    Freed<xcb_shm_get_image_reply_t> reply{xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, connection_.root(), std::int16_t(rootRect.x()), std::int16_t(rootRect.y()),
                          std::uint16_t(rootRect.width()), std::uint16_t(rootRect.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &failure)};
    Freed<xcb_generic_error_t> error{failure};
    if (!reply)
        return x11Error(error ? error->error_code : 0, QStringLiteral("The X server could not read the screen."));
    // Rows are taken as lying back to back, four bytes per pixel, so the stride is the width times
    // 4.
    return GrabbedPixels{memory_, rootRect.width() * 4, rootRect.size()};
}

}  // namespace qm::x11
