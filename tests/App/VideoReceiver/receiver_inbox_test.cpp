// The bounded inbox between the receive thread and the GUI thread: what a keyframe supersedes,
// what goes over the caps, which marks and pointer samples a newer one replaces, and that the
// drops are counted.

#include "App/VideoReceiver/ReceiverInbox.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;
using Mark = Packet::Mark;
using RelayedMark = Packet::Message::RelayedMark;

namespace {

// The payload is the only sized part, so the byte cap below is tested through the byte count
// passed here.
ReceiverInbox::Frame frame(std::uint16_t sequence, bool keyframe = false, int bytes = 10)
{
    ReceiverInbox::Frame f;
    f.frame.sequence = sequence;
    f.frame.keyframe = keyframe;
    f.sample.payload = QByteArray(bytes, 'x');
    return f;
}

// The waiting video steps as text: "f12" for a frame, "s64x48" for a format change.
std::string steps(const std::vector<ReceiverInbox::VideoStep>& video)
{
    std::string out;
    for (const auto& step : video) {
        if (!out.empty())
            out += ' ';
        // A step may carry a format, a frame or both, and each part present is written.
        if (step.format)
            out += "s" + std::to_string(step.format->width()) + "x" + std::to_string(step.format->height());
        if (step.frame)
            out += "f" + std::to_string(step.frame->frame.sequence);
    }
    return out;
}

std::string marks(const std::vector<RelayedMark>& list)
{
    std::string out;
    for (const auto& m : list) {
        if (!out.empty())
            out += ' ';
        // Each mark becomes its slot, then the letter its kind's enum value picks from the string,
        // then x times ten truncated: slot 1 pointing at x 0.3 gives "1p3".
        out += std::to_string(m.slot) + "pdlc"[int(m.kind)] + std::to_string(int(m.x * 10));
    }
    return out;
}

}  // namespace

TEST(ReceiverInbox, AKeyframeSupersedesTheFramesWaitingBeforeItButNotTheFormat)
{
    ReceiverInbox inbox;
    inbox.pushFormat(QSize(64, 48));
    inbox.pushFrame(frame(1, true));
    inbox.pushFrame(frame(2));
    inbox.pushFrame(frame(3));
    inbox.pushFormat(QSize(32, 16));
    inbox.pushFrame(frame(4, true));
    inbox.pushFrame(frame(5));
    // Keyframe 4 supersedes frames 1 to 3, counted as three drops. Of the two formats pushed, only
    // the newer 32 x 16 is left, ahead of the keyframe.
    EXPECT_EQ(inbox.takeDrops().frames, 3);
    const auto batch = inbox.take(100);
    EXPECT_EQ(steps(batch.video), "s32x16 f4 f5");
    // The keyframe it caught up to says so: its pacing starts afresh.
    EXPECT_TRUE(batch.video[1].frame->caughtUp);
    EXPECT_FALSE(batch.video[2].frame->caughtUp);

    // Taken in time, nothing is dropped: a keyframe alone in the inbox supersedes nothing.
    inbox.pushFrame(frame(6, true));
    EXPECT_EQ(steps(inbox.take(100).video), "f6");
    // The three drops were handed out by the first takeDrops, so nothing is left to report.
    EXPECT_FALSE(inbox.takeDrops().any());
}

TEST(ReceiverInbox, FramesOverTheCapsDropWhatWaitsAndKeepTheNewest)
{
    struct Case {
        const char* name;
        int frames;
        int bytesEach;
        std::string waiting;
        std::int64_t dropped;
    };
    ReceiverInbox::Limits limits;
    // A push that would go over either cap drops every frame waiting and keeps only the new one.
    // For example, at 3 x 400 bytes the third push brings 1200 > 1000, so frames 0 and 1 go; at
    // nine frames, frames 4 and 8 each drop four.
    limits.frames = 4;
    limits.frameBytes = 1000;
    const Case cases[] = {
        {"up to the count", 4, 10, "s16x16 f0 f1 f2 f3", 0},
        {"one over the count", 5, 10, "s16x16 f4", 4},
        {"two rounds over the count", 9, 10, "s16x16 f8", 8},
        {"over the bytes", 3, 400, "s16x16 f2", 2},
        {"one frame larger than the cap still passes, alone", 2, 5000, "s16x16 f1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverInbox inbox(limits);
        inbox.pushFormat(QSize(16, 16));
        for (int i = 0; i < c.frames; ++i) {
            inbox.pushFrame(frame(std::uint16_t(i), false, c.bytesEach));
            const auto waiting = inbox.backlog();
            EXPECT_LE(waiting.frames, limits.frames);
            // A frame larger than the byte cap is still kept on its own, so the bound is the
            // larger of the cap and one frame.
            EXPECT_LE(waiting.frameBytes, std::max<std::int64_t>(limits.frameBytes, c.bytesEach));
        }
        EXPECT_EQ(inbox.takeDrops().frames, c.dropped);
        EXPECT_EQ(steps(inbox.take(100).video), c.waiting);
        // One take of up to 100 leaves nothing behind, formats included.
        EXPECT_TRUE(inbox.empty());
    }
}

TEST(ReceiverInbox, APointingOrLiftingMarkReplacesTheSlotsWaitingOneWhenNothingCameBetween)
{
    struct Case {
        const char* name;
        std::vector<RelayedMark> pushed;
        std::string waiting;
    };
    // A pointing or lifting mark replaces the waiting one of its slot only when that is the slot's
    // latest waiting mark and is itself pointing or lifting. The newer mark takes the older one's
    // place in the order.
    const Case cases[] = {
        {"pointing moves collapse to the last",
         {{1, Mark::point, 0.1, 0}, {1, Mark::point, 0.2, 0}, {1, Mark::point, 0.3, 0}},
         "1p3"},
        {"a lift replaces a pointing mark, and a pointing mark a lift",
         {{1, Mark::point, 0.1, 0}, {1, Mark::lift, 0.2, 0}, {2, Mark::lift, 0.1, 0}, {2, Mark::point, 0.4, 0}},
         "1l2 2p4"},
        {"other slots in between do not matter; the newer takes the older one's place",
         {{1, Mark::point, 0.1, 0}, {2, Mark::draw, 0.5, 0}, {1, Mark::point, 0.3, 0}},
         "1p3 2d5"},
        {"a drawn point between keeps both: the pointing mark ends the stroke",
         {{1, Mark::point, 0.1, 0}, {1, Mark::draw, 0.2, 0}, {1, Mark::point, 0.3, 0}},
         "1p1 1d2 1p3"},
        {"drawn points and clears are never replaced",
         {{1, Mark::draw, 0.1, 0}, {1, Mark::draw, 0.2, 0}, {1, Mark::clear, 0, 0}, {1, Mark::point, 0.3, 0},
          {1, Mark::clear, 0, 0}},
         "1d1 1d2 1c0 1p3 1c0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverInbox inbox;
        for (const auto& m : c.pushed)
            inbox.pushMark(m);
        EXPECT_EQ(marks(inbox.take(100).marks), c.waiting);
        // Replacing a mark is not counted as a drop.
        EXPECT_FALSE(inbox.takeDrops().any());
    }

    // A mark already taken is not replaced: the GUI thread has applied it.
    ReceiverInbox inbox;
    inbox.pushMark({1, Mark::point, 0.1, 0});
    EXPECT_EQ(marks(inbox.take(100).marks), "1p1");
    // The earlier mark left with its batch, so this one is queued anew rather than merged.
    inbox.pushMark({1, Mark::point, 0.2, 0});
    EXPECT_EQ(marks(inbox.take(100).marks), "1p2");
}

TEST(ReceiverInbox, MarksAndPointerSamplesOverTheirCapsLoseTheOldestAndBatchesAreBounded)
{
    ReceiverInbox::Limits limits;
    // Over the cap, each push drops the oldest waiting entry: marks 0 and 1 go while the first
    // five are pushed, and pointer samples 0, 1 and 2 go.
    limits.marks = 3;
    limits.pointerSamples = 2;
    ReceiverInbox inbox(limits);
    for (int i = 0; i < 5; ++i)
        inbox.pushMark({std::uint8_t(i), Mark::draw, i / 10.0, 0});
    for (int i = 0; i < 5; ++i)
        inbox.pushPointer(ReceiverInbox::PointerSample{{std::uint16_t(i), 0, 0, 0}, double(i)});
    inbox.pushMark({4, Mark::point, 0.9, 0});  // its slot's last waiting mark is a drawn point
    const auto drops = inbox.takeDrops();
    // Slot 4's latest waiting mark is a drawn point, so the pointing mark is appended, pushing out
    // mark 2 as the third drop.
    EXPECT_EQ(drops.marks, 3);
    EXPECT_EQ(drops.pointerSamples, 3);
    EXPECT_EQ(inbox.backlog().marks, 3u);

    // At most the asked number of marks per batch; the rest wait, in order.
    auto batch = inbox.take(2);
    EXPECT_EQ(marks(batch.marks), "3d3 4d4");
    ASSERT_EQ(batch.pointer.size(), 2u);
    // Only samples 3 and 4 survived, newest last.
    EXPECT_EQ(std::get<ReceiverInbox::PointerSample>(batch.pointer[1]).cursor.seq, 4);
    EXPECT_FALSE(inbox.empty());
    // The third waiting mark comes in the next batch.
    EXPECT_EQ(marks(inbox.take(2).marks), "4p9");
    EXPECT_TRUE(inbox.empty());
}

TEST(ReceiverInbox, AResetDropsEverythingWaitingAndComesFirst)
{
    ReceiverInbox inbox;
    inbox.pushFrame(frame(1, true));
    inbox.pushMark({1, Mark::point, 0.1, 0});
    inbox.pushGrant(true);
    inbox.pushIdentify();
    inbox.wantKeyframe();
    // Reset discards the waiting frame, mark, grant, identify request and keyframe request. The
    // next batch flags the reset and carries only what was pushed after it.
    inbox.reset();
    inbox.pushMark({1, Mark::point, 0.2, 0});  // after the reset: not merged with what went
    auto batch = inbox.take(100);
    EXPECT_TRUE(batch.reset);
    EXPECT_TRUE(batch.video.empty());
    EXPECT_EQ(marks(batch.marks), "1p2");
    EXPECT_TRUE(batch.grants.empty());
    EXPECT_FALSE(batch.identify);
    EXPECT_FALSE(batch.keyframeWanted);
    // What a reset discards is not counted as dropped.
    EXPECT_FALSE(inbox.takeDrops().any());
    // The reset flag is delivered in one batch only.
    EXPECT_FALSE(inbox.take(100).reset);
}
