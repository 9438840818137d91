#pragma once
// The seam between a screen capture and the mechanism that grabs pixels. A FrameSource lists
// the displays and starts frame streams; a FrameStream delivers frames of one display on the
// capture's serial queue until it is destroyed. The X11 implementation lives next to this
// file; tests use tests/fixtures/FakeFrameSource.
//
// Threads: `displays()` and `bounds()` may be called from any thread. `start()`, every call on
// a FrameStream and its destruction happen on the queue that the stream delivers on, so a
// stream never races with its own frames: once it is destroyed, no handler call runs.

#include "Platform/Async/Result.h"
#include "Platform/Async/SerialQueue.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// A display that can be captured.
struct CaptureDisplay {
    std::uint32_t id = 0;  // the RandR monitor's name atom; never 0
    QRect bounds;          // in points (one X pixel), the primary monitor's origin at (0, 0)

    bool operator==(const CaptureDisplay&) const = default;
};

// How the system names a display to people.
struct DisplayLabel {
    std::uint32_t id = 0;
    QString name;          // the monitor's own product name or the name the system gives it; may be empty
    bool primary = false;  // the main display

    bool operator==(const DisplayLabel&) const = default;
};

// What one delivery brings. Idle and incomplete deliveries carry no pixels; they only show
// that the stream is alive.
enum class FrameStatus { complete, idle, incomplete };

struct ScreenFrame {
    FrameStatus status = FrameStatus::idle;
    const std::uint8_t* pixels = nullptr;  // B, G, R, X bytes per pixel; valid only during the call
    int stride = 0;                        // bytes from one row to the next
    QSize size;                            // in pixels; empty unless complete
    double capturedAt = 0;                 // seconds of uptime when the pixels were read
};

using FrameHandler = std::function<void(const ScreenFrame&)>;

struct StreamSettings {
    std::uint32_t display = 0;
    int framesPerSecond = 30;  // at most this many deliveries a second
    // The pointer is drawn into complete frames, and its moves count as changes. Off for the
    // streams sent to viewers, which draw the host's pointer themselves.
    bool showsCursor = false;
};

// One running stream of frames. Destroying it stops delivery.
class FrameStream {
public:
    virtual ~FrameStream() = default;

    // Makes the next delivery a complete frame even if the screen has not changed, so that a
    // keyframe asked for on a still screen goes out.
    virtual void requestFrame() = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The displays that can be captured, in the system's order.
    virtual Result<std::vector<CaptureDisplay>> displays() = 0;

    // The display's current bounds, or nothing when it no longer exists.
    virtual std::optional<QRect> bounds(std::uint32_t display) = 0;

    // The names of the displays listed now, in the system's order. Any thread.
    virtual std::vector<DisplayLabel> labels() { return {}; }

    // Starts delivering frames of `settings.display` to `onFrame` on `queue`. Called on `queue`.
    virtual Result<std::unique_ptr<FrameStream>> start(const StreamSettings& settings, SerialQueue& queue,
                                                       FrameHandler onFrame) = 0;
};

}  // namespace qm
