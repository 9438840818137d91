#pragma once
// The viewer's media pipeline for one watched host. Blobs from the host arrive on the peer
// session's thread through the packet route; video is counted, given its format and handed to
// the GUI thread. There three members of their own do the work: the frame pipeline (chain gate,
// pacer, frames waiting for their due time, request throttles), the pointer glide (the host's
// pointer) and the identify flash (the green border). The receiver keeps the relayed marks,
// lays pointer, marks and border on the fitted picture, and passes the owner's callbacks on.
//
// Threads: `handle` (and the packet route) on any thread; everything else on the GUI thread,
// where the receiver is also destroyed. What the receive thread shares (the format, the epoch,
// the arrival log, and a bounded inbox of work for the GUI thread, drained by one posted call
// at a time) lives in a core held by shared_ptr; the packet route holds it weakly.

#include "App/Collect.h"
#include "App/Marks/MarkBoard.h"
#include "App/Packet/PacketTypes.h"
#include "App/VideoReceiver/ArrivalLog.h"
#include "App/VideoReceiver/FramePipeline.h"
#include "App/VideoReceiver/IdentifyFlash.h"
#include "App/VideoReceiver/PointerGlide.h"
#include "App/VideoReceiver/ReceiverInbox.h"
#include "App/VideoReceiver/VideoReceiverOverlay.h"
#include "Platform/Async/Clock.h"
#include "Platform/Video/DisplayLayer.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class VideoReceiver final : public QObject {
    Q_OBJECT
public:
    // The receiver owns `layer`. `switches` decide whether flight records and probe samples
    // are kept.
    explicit VideoReceiver(std::unique_ptr<video::DisplayLayer> layer, Clock& clock = Clock::system(),
                           Collect switches = Collect::current(), QObject* parent = nullptr);
    // With the FFmpeg display layer.
    explicit VideoReceiver(QObject* parent = nullptr);
    ~VideoReceiver() override;

    // What the owner shows in its video view.
    video::DisplayLayer& layer() { return *layer_; }
    VideoReceiverOverlay& overlay() { return overlay_; }
    const MarkBoard& marks() const { return marks_; }

    // Set by the owner after creating the receiver, cleared when its screen goes away; each is
    // called on the GUI thread. A missing callback means the request is not sent.
    std::function<void()> onNeedKeyframe;
    std::function<void(std::uint64_t)> onAckToken;
    std::function<void()> onNeedRefresh;
    std::function<void(bool)> onControlGranted;

    // For the session's packet callback: calls `handle` while the receiver exists, on any thread.
    std::function<void(QByteArray)> packetRoute() const;
    // One blob from the host. Any thread.
    void handle(QByteArray blob);

    // The arrival figures of the last interval; logs them when frames arrived.
    ArrivalLog::Report report();
    // Asks the owner for a keyframe, at most once a second.
    void askForKeyframe();
    // Forgets the stream: format, chain, pacing, pending frames, pointer, marks, records.
    void reset();
    // Re-lays pointer, marks and border on the fitted picture; the owner calls it on resize.
    void syncOverlay();
    // Echoes the viewer's own pointer (normalized) while it controls the host.
    void showLocalPointer(QPointF point);
    // The fitted picture in the view's bottom-left coordinates; none without a size or bounds.
    std::optional<QRectF> videoRect() const { return fitted(); }
    std::vector<Packet::FlightRecord> takeFlightRecords() { return frames_.takeFlightRecords(); }
    std::vector<Packet::ProbeSample> takeProbeSamples() { return pointer_.takeProbeSamples(); }

    // Seen by tests: the pixel size of the current format, and whether frames wait for a drain.
    QSize videoSize() const { return frames_.videoSize(); }
    std::size_t pendingCount() const { return frames_.pendingCount(); }
    bool isGliding() const { return pointer_.isGliding(); }
    // What waits for the GUI thread now (tests and benchmarks).
    ReceiverInbox::Backlog backlog() const;

private:
    struct Core;

    // Takes what the receive thread left, in batches: a reset first, then the video steps in
    // their order, the pointer, the marks (synced once), grants and the identify flash.
    void drainInbox();
    // Logs what was dropped while behind, at most once a second.
    void sayDrops(const ReceiverInbox::Drops& drops);
    void formatChanged(QSize size);
    void applyMarks(const std::vector<Packet::Message::RelayedMark>& marks);
    void controlGranted(bool granted);
    void flashBorder();
    void resetStep();

    std::optional<QRectF> fitted() const;
    // Lays the marks and the border on the fitted picture `rect`.
    void syncMarks(const QRectF& rect);
    void placeBorder(const QRectF& rect);

    std::unique_ptr<video::DisplayLayer> layer_;
    Clock& clock_;
    std::shared_ptr<Core> core_;
    VideoReceiverOverlay overlay_;
    MarkBoard marks_;
    FramePipeline frames_;
    PointerGlide pointer_;
    IdentifyFlash flash_;
    ReceiverInbox::Drops unsaid_;
    std::optional<double> dropsSaidAt_;
};

}  // namespace qm
