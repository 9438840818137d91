#pragma once
// What the receive thread leaves for the GUI thread, bounded by count and by bytes, with the
// rule for what goes when it is full:
// - video: a keyframe supersedes every frame waiting before it; a frame that would pass the
//   caps drops those waiting first (the chain gate then sees the gap and asks the host to mend
//   it). Only the newest format change is kept with them, so the size is never lost.
// - pointer samples: the newest win; the oldest beyond the cap go.
// - relayed marks: a pointing or lifting mark replaces the slot's waiting one when nothing of
//   that slot came between (only the pointer's last place counts); beyond the cap the oldest go.
// - grants: the oldest beyond the cap go; identify and the keyframe request are one flag each.
// A plain value; its owner guards it with a lock and takes it in batches on the GUI thread.

#include "App/Packet/PacketTypes.h"
#include "Platform/Video/DisplayLayer.h"

#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace qm {

class ReceiverInbox final {
public:
    struct Limits {
        std::size_t frames = 24;
        std::int64_t frameBytes = 8 * 1024 * 1024;  // a single larger frame still passes, alone
        std::size_t pointerSamples = 8;
        std::size_t marks = 131072;  // 3 MiB: fixed-size entries, so the count bounds the bytes too
        std::size_t grants = 16;
    };

    // A video frame for the GUI thread: its numbers (payload moved into the sample), the host's
    // send time in seconds, and the sample for the renderer.
    struct Frame {
        Packet::Decoded frame;
        double remote = 0;
        video::VideoSample sample;
        bool caughtUp = false;  // frames before it were dropped: the receiver was behind
    };
    // Either a format change to pictures of `format`, or a frame.
    struct VideoStep {
        std::optional<QSize> format;
        std::optional<Frame> frame;
    };
    struct PointerSample {
        Packet::Message::Cursor cursor;
        double arrivedAt = 0;
    };
    using PointerEvent = std::variant<PointerSample, Packet::Message::CursorHidden>;

    struct Batch {
        bool reset = false;  // run first: the stream was forgotten
        std::vector<VideoStep> video;
        bool keyframeWanted = false;
        std::vector<PointerEvent> pointer;
        std::vector<Packet::Message::RelayedMark> marks;
        std::vector<bool> grants;
        bool identify = false;
    };

    // Dropped since the last `takeDrops`.
    struct Drops {
        std::int64_t frames = 0;
        std::int64_t pointerSamples = 0;
        std::int64_t marks = 0;
        bool any() const { return frames || pointerSamples || marks; }
    };

    // What waits now.
    struct Backlog {
        std::size_t frames = 0;
        std::int64_t frameBytes = 0;
        std::size_t pointerSamples = 0;
        std::size_t marks = 0;
    };

    ReceiverInbox() = default;
    explicit ReceiverInbox(Limits limits) : limits_(limits) {}

    void pushFormat(QSize size);
    void pushFrame(Frame frame);
    void pushPointer(PointerEvent event);
    void pushMark(const Packet::Message::RelayedMark& mark);
    void pushGrant(bool granted);
    void pushIdentify() { identify_ = true; }
    void wantKeyframe() { keyframeWanted_ = true; }
    // Drops everything waiting (not counted as drops) and has the next batch start with a reset.
    void reset();

    // Everything waiting, but at most `marks` relayed marks (the rest wait for the next batch).
    Batch take(std::size_t marks);
    bool empty() const;
    Drops takeDrops();
    Backlog backlog() const;
    const Limits& limits() const { return limits_; }

private:
    static std::int64_t bytesOf(const Frame& frame);
    // Drops the waiting frames, keeping the newest format change.
    void dropFrames();

    Limits limits_;
    bool reset_ = false;
    std::deque<VideoStep> video_;
    std::size_t frames_ = 0;
    std::int64_t frameBytes_ = 0;
    bool keyframeWanted_ = false;
    std::deque<PointerEvent> pointer_;
    std::deque<Packet::Message::RelayedMark> marks_;
    // Marks ever taken or dropped from the front, so that a slot's last mark is found by index.
    std::uint64_t marksGone_ = 0;
    std::array<std::optional<std::uint64_t>, 256> lastMarkOfSlot_{};
    std::deque<bool> grants_;
    bool identify_ = false;
    Drops drops_;
};

}  // namespace qm
