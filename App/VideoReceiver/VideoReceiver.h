#pragma once
// The viewer's media pipeline for one watched host. Blobs from the host arrive on the peer
// session's thread through the packet route; video is counted, given its format and handed to
// the GUI thread, where the chain gate and the pacer decide what is shown and when, and a small
// queue of pending frames is drained into the display layer at their due times. It also keeps
// the host's pointer, the relayed marks and the identification border, draws them in its
// overlay, and asks the owner for keyframes, refreshes and token acknowledgements.
//
// Threads: `handle` (and the packet route) on any thread; everything else on the GUI thread,
// where the receiver is also destroyed. What the receive thread shares (the format, the epoch,
// the arrival log) lives in a core held by shared_ptr; the packet route holds it weakly.

#include "App/VideoReceiver/ArrivalLog.h"
#include "App/VideoReceiver/ChainGate.h"
#include "App/Collect.h"
#include "App/VideoReceiver/CursorMotion.h"
#include "App/VideoReceiver/CursorProbe.h"
#include "App/FlightRecorder/FlightBuffer.h"
#include "App/Marks/MarkBoard.h"
#include "App/VideoReceiver/Pacer.h"
#include "App/Packet/PacketTypes.h"
#include "App/VideoReceiver/VideoReceiverOverlay.h"
#include "Platform/Async/Clock.h"
#include "Platform/Video/DisplayLayer.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class RepeatingTimer;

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
    std::vector<Packet::FlightRecord> takeFlightRecords() { return flights_.take(); }
    std::vector<Packet::ProbeSample> takeProbeSamples() { return probes_.take(); }

    // Seen by tests: the pixel size of the current format, and whether frames wait for a drain.
    QSize videoSize() const { return videoSize_; }
    std::size_t pendingCount() const { return pending_.size(); }
    bool isGliding() const { return glideLink_ != nullptr; }

private:
    struct Core;
    struct Pending {
        video::VideoSample sample;
        bool show = true;
        double dueAt = 0;
        bool restoresChain = false;
        std::optional<std::uint64_t> token;
    };

    // Steps that run on the GUI thread, in the order the receive thread queued them.
    void formatChanged(QSize size);
    void frameStep(const Packet::Decoded& frame, double remote, video::VideoSample sample);
    void pointerArrived(const Packet::Message::Cursor& cursor, double arrivedAt);
    void pointerHidden(std::uint16_t seq);
    void applyMark(const Packet::Message::RelayedMark& mark);
    void controlGranted(bool granted);
    void resetStep();

    void drain();
    void askForRefresh();
    void flashBorder();
    void flashTick();
    void stopFlash();
    std::optional<QRectF> fitted() const;
    bool acceptsPointerSeq(std::uint16_t seq) const;

    // The remote pointer (VideoReceiverCursor.cpp).
    void syncCursor();
    std::optional<QPointF> cursorPoint();
    void startGlide();
    void stopGlide();
    void glideTick();
    void recordProbe(bool drawn, std::optional<QPointF> layerPoint, std::optional<QPointF> norm);

    std::unique_ptr<video::DisplayLayer> layer_;
    Clock& clock_;
    Collect switches_;
    std::shared_ptr<Core> core_;
    VideoReceiverOverlay overlay_;
    MarkBoard marks_;

    std::optional<QPointF> cursorNorm_;
    std::optional<std::uint16_t> lastCursorSeq_;
    CursorTrack track_;
    std::unique_ptr<RepeatingTimer> glideLink_;
    QSize videoSize_;
    std::optional<double> lastAsked_;
    Pacer pacer_;
    std::deque<Pending> pending_;
    bool drainPlanned_ = false;
    bool chainIntact_ = false;
    ChainGate chain_;
    std::optional<double> lastAskedRefresh_;
    double refreshInterval_ = 0.15;
    FlightBuffer flights_;
    ProbeBuffer probes_;

    std::unique_ptr<RepeatingTimer> flashTimer_;
    double flashStart_ = 0;
};

}  // namespace qm
