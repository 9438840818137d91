#pragma once
// The host's pointer on the viewer: pointer messages are taken in sequence order into a
// playout track, the arrow is placed on the fitted picture, and it glides on a 16 ms timer
// (the display link) only while the track has motion. Probe samples of the pointer as received
// and as drawn are kept while the cursor probe is on. Held by the receiver; GUI thread only.

#include "App/Collect.h"
#include "App/Packet/PacketTypes.h"
#include "App/VideoReceiver/CursorMotion.h"
#include "App/VideoReceiver/CursorProbe.h"
#include "App/VideoReceiver/VideoReceiverOverlay.h"
#include "Platform/Async/Clock.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace qm {

class RepeatingTimer;

class PointerGlide final {
public:
    // Where the picture lies in the layer: the fitted rectangle (none without a picture) and
    // the layer's height, to turn it into the overlay's bottom-left coordinates.
    struct Placement {
        std::optional<QRectF> fitted;
        double layerHeight = 0;
    };

    // `context` (the owner, on the GUI thread) carries the glide's timer.
    PointerGlide(Clock& clock, QObject* context, VideoReceiverOverlay& overlay, Collect switches,
                 std::function<Placement()> placement);
    ~PointerGlide();
    PointerGlide(const PointerGlide&) = delete;
    PointerGlide& operator=(const PointerGlide&) = delete;

    // A pointer position sent by the host, arrived at uptime `arrivedAt`.
    void arrived(const Packet::Message::Cursor& cursor, double arrivedAt);
    // The host's pointer left the display.
    void hidden(std::uint16_t seq);
    // Echoes the viewer's own pointer (normalized) while it controls the host.
    void showLocal(QPointF point);
    // Re-lays the arrow on the current placement.
    void sync();
    // Forgets the pointer, its track and the probe samples.
    void reset();

    bool isGliding() const { return glideLink_ != nullptr; }
    std::vector<Packet::ProbeSample> takeProbeSamples() { return probes_.take(); }

private:
    bool acceptsSeq(std::uint16_t seq) const;
    // The arrow's tip in the overlay's coordinates; none without a picture or a point.
    std::optional<QPointF> tip();
    // Draws the arrow at its tip; false when there is nothing to draw.
    bool place();
    void startGlide();
    void stopGlide();
    void glideTick();
    void recordProbe(bool drawn, std::optional<QPointF> layerPoint, std::optional<QPointF> norm);

    Clock& clock_;
    QObject* context_;
    VideoReceiverOverlay& overlay_;
    Collect switches_;
    std::function<Placement()> placement_;

    std::optional<QPointF> cursorNorm_;
    std::optional<std::uint16_t> lastCursorSeq_;
    CursorTrack track_;
    std::unique_ptr<RepeatingTimer> glideLink_;
    ProbeBuffer probes_;
};

}  // namespace qm
