#pragma once
// Capture and H.264 encoder of one display: frames from a FrameSource are grabbed and converted
// on the capture's "screencapture" queue and encoded on its encoding queue (FrameEncoder), so
// the two overlap; each encoded frame leaves as a packed video message through `onPacket`,
// synchronously on the encoding queue. A bitrate governor follows the send pipe, a one-second
// watchdog restarts a stream that went silent and reports a display that is gone.
//
// Threads: the fields below live on `queue_`, except the emitting ones marked as the encoding
// queue's; `start` and `stop` do their work on `queue_` and are awaited on the GUI thread; the
// steering calls may come from any thread and only post. Closures handed to the queues, the
// timer or the frame stream hold the capture weakly.

#include "App/BitrateGovernor.h"
#include "App/CaptureWatchdog.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/ScreenCapture/FrameEncoder.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Result.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Screen/FrameSource.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Video/I420Picture.h"

#include <QByteArray>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qm {

class ScreenCapture final : public std::enable_shared_from_this<ScreenCapture> {
public:
    using PacketHandler = std::function<void(const QByteArray&)>;

    static constexpr double stallTimeout = 5.0;
    static constexpr double stallLogInterval = 10.0;
    static constexpr std::int64_t bitrateFloor = 800'000;
    static constexpr int framesPerSecond = 30;
    // Tokens waiting for the next frame; the oldest go first. Nothing consumes them while the
    // encoder has no long-term references, so they must not pile up.
    static constexpr std::size_t maxPendingAcks = CapturedFrame::maxTokens;

    static std::shared_ptr<ScreenCapture> create(FrameSource& source = X11FrameSource::shared(),
                                                 Clock& clock = Clock::system(),
                                                 Diagnostics& diagnostics = Diagnostics::shared());
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Receives each video message, on the capture's queue. Set before `start`.
    void setOnPacket(PacketHandler handler);
    // Called at most once, on the GUI thread, when the captured display no longer exists.
    void setOnDisplayGone(std::function<void()> handler);

    // Starts capturing `display` at most `maxWidth` pixels wide, at `bitrate` bit/s (also the
    // highest rate). Once per instance. Fails when the display is gone, the encoder cannot be
    // made ("Could not start the H.264 encoder.") or the stream cannot start.
    QCoro::Task<Result<void>> start(std::uint32_t display, int maxWidth, std::int64_t bitrate);
    // Stops the stream, the encoder and the watchdog. Never fails; a stopped capture stays stopped.
    QCoro::Task<> stop();

    // Steering, from any thread.
    void pipeBackedUp();
    void requestKeyframe();
    void requestRefresh();
    void acknowledge(std::uint64_t token);

    // Blocks until everything posted to the capture so far has run, its encoding and what that
    // posted back included. Not from its queues.
    void drain();

    // The displays that can be captured.
    static Result<std::vector<CaptureDisplay>> displays(FrameSource& source = X11FrameSource::shared());
    // The encoded size of a `source`-sized display: scaled down to `maxWidth`, both sides even.
    static QSize outputSize(QSize source, int maxWidth);

private:
    ScreenCapture(FrameSource& source, Clock& clock, Diagnostics& diagnostics);

    // All on queue_.
    Result<void> startOnQueue(std::uint32_t display, int maxWidth, std::int64_t bitrate);
    void stopOnQueue();
    Result<std::unique_ptr<FrameStream>> openStream(const StreamSettings& settings);
    void handleFrame(const ScreenFrame& frame);
    // A frame that did not leave: its requests and tokens wait for the next one.
    void giveBack(CapturedFrame frame);
    // On the encoding queue.
    void emitFrame(const video::AccessUnit& unit, bool recovery, std::uint16_t sequence);
    void apply(std::int64_t bitrate);
    void startWatchdogTimer();
    void checkForFreeze();
    void restartStream();
    void askForFrameIfPending();
    // A video line with the subject "screen <id>"; `detail` is built only when recorded.
    template <typename Detail>
    void log(Detail detail)
    {
        diagnostics_.logScreen(Diagnostics::Category::video, displayID_, std::move(detail));
    }
    // Posts `work(capture)` to the queue; it does nothing once the capture is gone.
    template <typename Work>
    void onQueue(Work work)
    {
        queue_->async([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock())
                work(*self);
        });
    }

    FrameSource& source_;
    Clock& clock_;
    Diagnostics& diagnostics_;

    std::mutex callbacksLock_;  // guards the two handlers
    PacketHandler onPacket_;
    std::function<void()> onDisplayGone_;

    // Fields of the encoding queue.
    std::uint16_t baseSequence_ = 0;
    bool saidLayered_ = false;

    // Fields of the queue. The queues are declared last, so they are destroyed (drained) first.
    std::unique_ptr<FrameStream> stream_;
    std::shared_ptr<FrameEncoder> encoder_;
    video::BgraToI420 converter_;
    std::int64_t frameIndex_ = 0;
    std::uint16_t sequence_ = 0;
    bool forceKeyframe_ = false;
    bool forceRefresh_ = false;
    bool ltrEnabled_ = false;
    bool layered_ = false;
    std::deque<std::uint64_t> pendingAcks_;
    BitrateGovernor governor_{0, bitrateFloor, 0, BitrateGovernor::never, BitrateGovernor::never,
                              BitrateGovernor::never};
    std::uint32_t displayID_ = 0;
    std::optional<CaptureWatchdog> watchdog_;
    std::unique_ptr<RepeatingTimer> watchdogTimer_;
    std::optional<StreamSettings> streamSettings_;

    std::shared_ptr<SerialQueue> encodeQueue_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace qm
