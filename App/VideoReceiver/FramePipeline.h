#pragma once
// The receiver's frames on the GUI thread, from the format to the screen: the current picture
// size, the reference-chain gate, the pacer, the frames waiting for their due time, and the
// keyframe and refresh throttles. A frame the pacer admits goes to the display layer at once,
// so that it is decoded ahead, and its picture is handed over when due (`showDue`);
// long-term-reference tokens are acknowledged once a chain-restoring frame has been handed
// over. Held by the receiver, as a capture holds its governor; GUI thread only.

#include "App/Collect.h"
#include "App/FlightRecorder/FlightBuffer.h"
#include "App/Packet/PacketTypes.h"
#include "App/VideoReceiver/ArrivalLog.h"
#include "App/VideoReceiver/ChainGate.h"
#include "App/VideoReceiver/Pacer.h"
#include "Platform/Async/Clock.h"
#include "Platform/Video/DisplayLayer.h"

#include <QSize>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace qm {

class FramePipeline final {
public:
    // What the pipeline asks of the host through its owner; an empty one is not sent.
    struct Requests {
        std::function<void()> keyframe;
        std::function<void()> refresh;
        std::function<void(std::uint64_t)> acknowledge;
    };

    // `context` (the owner, on the GUI thread) carries the delayed drain; `arrivals` counts
    // what the gate and the pacer refuse; `switches` decide whether flight records are kept.
    FramePipeline(video::DisplayLayer& layer, Clock& clock, QObject* context, ArrivalLog& arrivals, Collect switches,
                  Requests requests);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The stream's format changed to pictures of `size`: the chain starts afresh.
    void formatChanged(QSize size);
    // One frame from the host, sent at `remote` seconds of the host's clock, with its sample.
    // `caughtUp`: frames before it were dropped because the viewer was behind; the pacing
    // starts again from it, as it does after a layer that fell behind.
    void frame(const Packet::Decoded& frame, double remote, video::VideoSample sample, bool caughtUp = false);
    // Asks for a keyframe, at most once a second.
    void askForKeyframe();
    // Forgets the stream: size, chain, pacing, waiting frames, throttles and records.
    void reset();

    // The pixel size of the current format; empty before the first one.
    QSize videoSize() const { return videoSize_; }
    std::size_t pendingCount() const { return pending_.size(); }
    std::vector<Packet::FlightRecord> takeFlightRecords() { return flights_.take(); }

private:
    // A frame given to the layer whose due time has not come yet.
    struct Pending {
        bool show = true;
        double dueAt = 0;
        bool restoresChain = false;
        std::optional<std::uint64_t> token;
    };

    void drain();
    void askForRefresh();
    // The renderer forgets its references and the pictures not yet shown, and nothing is
    // acknowledged until a keyframe or recovery frame has been handed over again.
    void restartChain();
    // A failed layer is flushed, the chain restarts and a keyframe is asked for.
    void recoverIfFailed();

    video::DisplayLayer& layer_;
    Clock& clock_;
    QObject* context_;
    ArrivalLog& arrivals_;
    Collect switches_;
    Requests requests_;

    QSize videoSize_;
    ChainGate chain_;
    bool chainIntact_ = false;
    Pacer pacer_;
    std::deque<Pending> pending_;  // oldest first; due times never decrease
    bool drainPlanned_ = false;
    std::optional<double> lastAsked_;
    std::optional<double> lastAskedRefresh_;
    double refreshInterval_;
    FlightBuffer flights_;
};

}  // namespace qm
