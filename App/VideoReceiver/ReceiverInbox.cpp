/*
 * Implements the bounded queues that hand work from the receive thread to the GUI thread. Video
 * waits as an ordered list of format and frame steps, with a running frame count and byte total.
 * Pointer events, relayed marks and grants each wait in a queue of their own. Reset, identify and
 * the keyframe request are plain flags. `take` moves everything out at once, except marks, which
 * leave at most the asked number per batch. `marksGone_` and `lastMarkOfSlot_` turn a slot's
 * newest mark into an absolute index.
 */
#include "App/VideoReceiver/ReceiverInbox.h"

#include <algorithm>

namespace qm {

namespace {

bool movesOnlyThePointer(Packet::Mark kind) { return kind == Packet::Mark::point || kind == Packet::Mark::lift; }

}  // namespace

std::int64_t ReceiverInbox::bytesOf(const Frame& frame)
{
    // The parameter sets count toward the byte cap along with the payload.
    return frame.sample.payload.size() + (frame.frame.sps ? frame.frame.sps->size() : 0) +
           (frame.frame.pps ? frame.frame.pps->size() : 0);
}

void ReceiverInbox::pushFormat(QSize size) { video_.push_back(VideoStep{size, std::nullopt}); }

void ReceiverInbox::dropFrames()
{
    // Only the last format step survives. The picture size that the dropped steps would have set
    // is still applied.
    std::optional<QSize> newestFormat;
    for (const VideoStep& step : video_) {
        if (step.format)
            newestFormat = step.format;
    }
    // Only frames count as drops; discarded format steps are not counted.
    drops_.frames += std::int64_t(frames_);
    video_.clear();
    frames_ = 0;
    frameBytes_ = 0;
    if (newestFormat)
        video_.push_back(VideoStep{newestFormat, std::nullopt});
}

void ReceiverInbox::pushFrame(Frame frame)
{
    const std::int64_t bytes = bytesOf(frame);
    // Behind: what waits is superseded by a keyframe, or dropped rather than worked through.
    if (frames_ > 0 && (frame.frame.keyframe || frames_ + 1 > limits_.frames || frameBytes_ + bytes > limits_.frameBytes)) {
        dropFrames();
        frame.caughtUp = true;
    }
    video_.push_back(VideoStep{std::nullopt, std::move(frame)});
    ++frames_;
    frameBytes_ += bytes;
}

void ReceiverInbox::pushPointer(PointerEvent event)
{
    if (pointer_.size() >= limits_.pointerSamples) {
        pointer_.pop_front();
        ++drops_.pointerSamples;
    }
    pointer_.push_back(std::move(event));
}

void ReceiverInbox::pushMark(const Packet::Message::RelayedMark& mark)
{
    // This is the absolute index of the slot's newest queued mark, and it survives takes and
    // drops.
    auto& last = lastMarkOfSlot_[mark.slot];
    // The pointer's place and presence are all a pointing or lifting mark changes, and no other
    // slot depends on them: the newer one takes the older one's place.
    if (movesOnlyThePointer(mark.kind) && last && *last >= marksGone_) {
        auto& waiting = marks_[std::size_t(*last - marksGone_)];
        if (movesOnlyThePointer(waiting.kind)) {
            // Replacing in place keeps the slot's index and counts no drop.
            waiting = mark;
            return;
        }
    }
    // Evicting from the front advances `marksGone_`, so every stored index still maps to the same
    // mark.
    if (marks_.size() >= limits_.marks) {
        marks_.pop_front();
        ++marksGone_;
        ++drops_.marks;
    }
    marks_.push_back(mark);
    // The index the new mark will have for as long as it waits.
    last = marksGone_ + marks_.size() - 1;
}

void ReceiverInbox::pushGrant(bool granted)
{
    // Grants beyond the cap are dropped without being counted.
    if (grants_.size() >= limits_.grants)
        grants_.pop_front();
    grants_.push_back(granted);
}

void ReceiverInbox::reset()
{
    video_.clear();
    frames_ = 0;
    frameBytes_ = 0;
    keyframeWanted_ = false;
    pointer_.clear();
    // Cleared marks count as gone, so any stored slot index now falls behind the front and is
    // never matched. Drop counts are left as they are.
    marksGone_ += marks_.size();
    marks_.clear();
    grants_.clear();
    identify_ = false;
    reset_ = true;
}

ReceiverInbox::Batch ReceiverInbox::take(std::size_t marks)
{
    Batch batch;
    batch.reset = std::exchange(reset_, false);
    batch.video.assign(std::make_move_iterator(video_.begin()), std::make_move_iterator(video_.end()));
    video_.clear();
    frames_ = 0;
    frameBytes_ = 0;
    batch.keyframeWanted = std::exchange(keyframeWanted_, false);
    batch.pointer.assign(std::make_move_iterator(pointer_.begin()), std::make_move_iterator(pointer_.end()));
    pointer_.clear();
    // At most `marks` leave the queue; the rest keep their absolute indexes because `marksGone_`
    // grows by exactly the count taken.
    const std::size_t count = std::min(marks, marks_.size());
    batch.marks.assign(marks_.begin(), marks_.begin() + std::ptrdiff_t(count));
    marks_.erase(marks_.begin(), marks_.begin() + std::ptrdiff_t(count));
    marksGone_ += count;
    batch.grants.assign(grants_.begin(), grants_.end());
    grants_.clear();
    batch.identify = std::exchange(identify_, false);
    return batch;
}

bool ReceiverInbox::empty() const
{
    // A pending reset alone makes the inbox non-empty, so it still gets a drain.
    return !reset_ && video_.empty() && !keyframeWanted_ && pointer_.empty() && marks_.empty() && grants_.empty() &&
           !identify_;
}

ReceiverInbox::Drops ReceiverInbox::takeDrops() { return std::exchange(drops_, Drops{}); }

ReceiverInbox::Backlog ReceiverInbox::backlog() const
{
    return Backlog{frames_, frameBytes_, pointer_.size(), marks_.size()};
}

}  // namespace qm
