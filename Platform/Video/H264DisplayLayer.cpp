#include "Platform/Video/H264DisplayLayer.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Video/Fit.h"
#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/PictureConverter.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>

namespace qm::video {

namespace {

// The status and the generation it belongs to share one word, so a sample of an old
// generation can never mark the layer failed after a flush.
constexpr std::uint64_t kStatusBits = 2;
constexpr std::uint64_t kStatusMask = (1u << kStatusBits) - 1;

std::uint64_t pack(std::uint64_t generation, DisplayLayer::Status status)
{
    return (generation << kStatusBits) | std::uint64_t(status);
}
std::uint64_t generationOf(std::uint64_t word) { return word >> kStatusBits; }
DisplayLayer::Status statusOf(std::uint64_t word) { return DisplayLayer::Status(word & kStatusMask); }

QSize shownSize(QSize picture, QSize view)
{
    const auto rect = fitRect(QSizeF(picture), QSizeF(view));
    if (!rect)
        return picture;
    return QSize(std::max(1, int(std::lround(rect->width()))), std::max(1, int(std::lround(rect->height()))));
}

// A picture converted for the view, with the decoded frame it came from (kept for re-scaling).
struct Converted {
    QImage image;
    std::shared_ptr<const DecodedFrame> frame;
};

// What may wait to be decoded: more means the decoder fell behind the stream.
constexpr std::size_t kMostWaiting = 16;
// With this many samples waiting the decoder is behind (it decodes a 1080p frame in a few ms,
// and frames come every 16 ms or more): a keyframe then supersedes them, and a picture that a
// later one will replace at once is not converted.
constexpr std::size_t kBehind = 4;
constexpr std::int64_t kMostWaitingBytes = 8 * 1024 * 1024;
// Pictures decoded ahead and converted, waiting for their due time; the oldest beyond go.
constexpr std::size_t kMostHeldPictures = 8;

// A sample enqueued `WhenDue`: decoding, or decoded with or without a picture, and due or not.
struct Held {
    std::uint64_t id = 0;
    bool decoded = false;
    bool due = false;
    std::optional<Converted> picture;  // none: it made nothing to show
};

}  // namespace

struct H264DisplayLayer::State {
    H264DisplayLayer& owner;
    std::atomic<std::uint64_t> word{pack(0, Status::Unknown)};
    std::atomic<bool> changePosted{false};

    std::mutex pictureLock;  // guards everything down to `nextHeldId`
    QImage picture;
    std::shared_ptr<const DecodedFrame> shown;  // the frame `picture` came from
    QSize viewSize;
    std::deque<Held> held;  // oldest first
    std::uint64_t nextHeldId = 0;
    // Samples waiting to be decoded, oldest first; the decode queue takes them one at a time.
    struct Queued {
        VideoSample sample;
        std::uint64_t generation = 0;
        std::optional<std::uint64_t> heldId;
    };
    std::deque<Queued> queued;
    std::int64_t queuedBytes = 0;
    std::size_t queuedToShow = 0;  // of them, samples whose picture is to be shown
    std::int64_t skipped = 0;      // never decoded, since the layer was made
    bool decoderFlushWanted = false;  // a flush came: the decoder forgets before the next sample
    bool paused = false;              // tests: queued samples wait

    // Touched only on the decode queue.
    H264Decoder decoder;
    PictureConverter converter;
    bool awaitingKeyframe = true;

    std::unique_ptr<SerialQueue> queue = std::make_unique<SerialQueue>("video.decode");

    explicit State(H264DisplayLayer& o) : owner(o) {}

    // Moves the status of `generation` to `status`; a newer generation wins.
    void setStatus(std::uint64_t generation, Status status)
    {
        std::uint64_t current = word.load();
        while (generationOf(current) == generation && statusOf(current) != Status::Failed &&
               statusOf(current) != status) {
            if (word.compare_exchange_weak(current, pack(generation, status)))
                return;
        }
    }

    // Decodes `sample`; the picture, when there is one to show, converted at the view's size.
    std::optional<Converted> decode(const VideoSample& sample, std::uint64_t generation)
    {
        const std::uint64_t now = word.load();
        if (generationOf(now) != generation || statusOf(now) == Status::Failed)
            return std::nullopt;
        auto opened = decoder.prepare(*sample.format);
        if (!opened) {
            setStatus(generation, Status::Failed);
            return std::nullopt;
        }
        if (opened.value())
            awaitingKeyframe = true;
        if (containsIdr(sample.payload))
            awaitingKeyframe = false;
        auto decoded = decoder.decode(sample.payload);
        if (!decoded) {
            setStatus(generation, Status::Failed);
            return std::nullopt;
        }
        setStatus(generation, Status::Rendering);
        if (!decoded.value() || sample.display == VideoSample::Display::Never || awaitingKeyframe)
            return std::nullopt;
        {
            // A later picture waiting to be decoded will replace this one: skip its conversion.
            std::lock_guard guard(pictureLock);
            if (queuedToShow >= kBehind)
                return std::nullopt;
        }
        return convert(std::make_shared<const DecodedFrame>(std::move(*decoded.value())));
    }

    // With `pictureLock` held: the oldest queued sample leaves the queue.
    Queued popQueued()
    {
        Queued next = std::move(queued.front());
        queued.pop_front();
        queuedBytes -= next.sample.payload.size();
        if (next.sample.display != VideoSample::Display::Never)
            --queuedToShow;
        return next;
    }

    // With `pictureLock` held: every queued sample goes undecoded; their turns show nothing.
    // True when the picture changed (a later picture that was due could show now).
    bool skipQueued()
    {
        bool published = false;
        while (!queued.empty()) {
            const Queued gone = popQueued();
            ++skipped;
            if (gone.heldId)
                published = markDecoded(*gone.heldId, std::nullopt) || published;
        }
        return published;
    }

    // On the decode queue: decodes the oldest queued sample, if any is left.
    void decodeNext()
    {
        std::optional<Queued> next;
        bool flushDecoder = false;
        {
            std::lock_guard guard(pictureLock);
            flushDecoder = std::exchange(decoderFlushWanted, false);
            if (!queued.empty() && !paused)
                next = popQueued();
        }
        if (flushDecoder) {
            decoder.flush();
            awaitingKeyframe = true;
        }
        if (next)
            handle(next->sample, next->generation, next->heldId);
    }

    std::optional<Converted> convert(std::shared_ptr<const DecodedFrame> frame)
    {
        const I420View view = frame->view();
        QSize target;
        {
            std::lock_guard guard(pictureLock);
            target = shownSize(view.size, viewSize);
        }
        QImage image = converter.convert(view, target);
        if (image.isNull())
            return std::nullopt;
        return Converted{std::move(image), std::move(frame)};
    }

    // On the decode queue: a sample to show once decoded, or to hold until it is due.
    void handle(const VideoSample& sample, std::uint64_t generation, std::optional<std::uint64_t> heldId)
    {
        std::optional<Converted> converted = decode(sample, generation);
        if (heldId) {
            settle(*heldId, std::move(converted));
            return;
        }
        if (!converted)
            return;
        bool published = false;
        {
            std::lock_guard guard(pictureLock);
            if (generationOf(word.load()) == generation)
                published = publish(std::move(*converted));
        }
        if (published)
            announce();
    }

    // The held sample `id` was decoded; nothing happens when a flush dropped it meanwhile.
    void settle(std::uint64_t id, std::optional<Converted> converted)
    {
        bool published = false;
        {
            std::lock_guard guard(pictureLock);
            published = markDecoded(id, std::move(converted));
        }
        if (published)
            announce();
    }

    // With `pictureLock` held: true when the picture changed.
    bool markDecoded(std::uint64_t id, std::optional<Converted> converted)
    {
        for (Held& entry : held) {
            if (entry.id == id) {
                entry.decoded = true;
                entry.picture = std::move(converted);
                dropOldHeldPictures();
                return publishDue();
            }
        }
        return false;
    }

    // With `pictureLock` held: beyond the cap, the oldest pictures waiting give way to newer
    // ones; their turn shows nothing.
    void dropOldHeldPictures()
    {
        std::size_t pictures = 0;
        for (const Held& entry : held)
            pictures += entry.picture ? 1 : 0;
        for (auto it = held.begin(); pictures > kMostHeldPictures && it != held.end(); ++it) {
            if (it->picture) {
                it->picture.reset();
                --pictures;
            }
        }
    }

    // With `pictureLock` held: shows, in order, the held pictures that are due and decoded;
    // stops at the first that is not. True when the picture changed.
    bool publishDue()
    {
        bool published = false;
        while (!held.empty() && held.front().due && held.front().decoded) {
            if (held.front().picture)
                published = publish(std::move(*held.front().picture)) || published;
            held.pop_front();
        }
        return published;
    }

    // With `pictureLock` held.
    bool publish(Converted converted)
    {
        picture = std::move(converted.image);
        shown = std::move(converted.frame);
        // Converted before a resize that came after: convert it again for the view.
        if (picture.size() != shownSize(shown->view().size, viewSize))
            queue->async([this] { rescale(); });
        return true;
    }

    void announce()
    {
        if (!changePosted.exchange(true)) {
            postTo(&owner, [this] {
                changePosted = false;
                emit owner.changed();
            });
        }
    }

    void rescale()
    {
        std::shared_ptr<const DecodedFrame> frame;
        {
            std::lock_guard guard(pictureLock);
            if (!shown || picture.size() == shownSize(shown->view().size, viewSize))
                return;
            frame = shown;
        }
        auto converted = convert(frame);
        if (!converted)
            return;
        bool published = false;
        {
            std::lock_guard guard(pictureLock);
            // Only when nothing newer was shown meanwhile.
            if (shown == frame)
                published = publish(std::move(*converted));
        }
        if (published)
            announce();
    }
};

H264DisplayLayer::H264DisplayLayer(QObject* parent) : DisplayLayer(parent), state_(std::make_unique<State>(*this)) {}

H264DisplayLayer::~H264DisplayLayer()
{
    // Queued samples are skipped, the one decoding finishes, then the queue's thread ends.
    flush();
    state_->queue.reset();
}

DisplayLayer::Status H264DisplayLayer::status() const { return statusOf(state_->word.load()); }

void H264DisplayLayer::enqueue(VideoSample sample)
{
    State* state = state_.get();
    const bool keyframe = sample.format && containsIdr(sample.payload);
    bool behind = false;
    bool published = false;
    {
        std::lock_guard guard(state->pictureLock);
        std::optional<std::uint64_t> heldId;
        if (sample.display == VideoSample::Display::WhenDue) {
            // Held in order even when it cannot be decoded, so that each `showDue()` matches it.
            heldId = state->nextHeldId++;
            state->held.push_back(Held{*heldId, !sample.format, false, std::nullopt});
        }
        if (!sample.format)
            return;
        // Behind, a keyframe makes what waits before it worthless, and so does one that would
        // take the bytes waiting over their cap: it replaces them rather than adding to them
        // (alone, it waits even when it is larger). Any other frame over the caps means the
        // decoder cannot keep up: the backlog is dropped with it, and the layer fails so that
        // its owner starts again from a keyframe.
        const bool overBytes = state->queuedBytes + sample.payload.size() > kMostWaitingBytes;
        behind = !keyframe && (state->queued.size() + 1 > kMostWaiting || overBytes);
        if (behind || (keyframe && (state->queued.size() >= kBehind || overBytes)))
            published = state->skipQueued();
        if (behind) {
            ++state->skipped;
            if (heldId)
                published = state->markDecoded(*heldId, std::nullopt) || published;
        } else {
            state->queuedBytes += sample.payload.size();
            if (sample.display != VideoSample::Display::Never)
                ++state->queuedToShow;
            state->queued.push_back(State::Queued{std::move(sample), generationOf(state->word.load()), heldId});
        }
    }
    if (published)
        state->announce();
    if (behind) {
        state->setStatus(generationOf(state->word.load()), Status::Failed);
        return;
    }
    state->queue->async([state] { state->decodeNext(); });
}

H264DisplayLayer::Backlog H264DisplayLayer::backlog() const
{
    std::lock_guard guard(state_->pictureLock);
    std::size_t pictures = 0;
    for (const Held& entry : state_->held)
        pictures += entry.picture ? 1 : 0;
    return Backlog{state_->queued.size(), state_->queuedBytes, pictures, state_->skipped};
}

H264DisplayLayer::Backlog H264DisplayLayer::limits()
{
    return Backlog{kMostWaiting, kMostWaitingBytes, kMostHeldPictures, 0};
}

void H264DisplayLayer::showDue()
{
    bool published = false;
    {
        std::lock_guard guard(state_->pictureLock);
        for (Held& entry : state_->held) {
            if (!entry.due) {
                entry.due = true;
                published = state_->publishDue();
                break;
            }
        }
    }
    if (published)
        state_->announce();
}

void H264DisplayLayer::flush()
{
    std::uint64_t current = state_->word.load();
    {
        // The generation moves on and the held pictures go together, so a decode still running
        // finds neither its generation nor its place.
        std::lock_guard guard(state_->pictureLock);
        while (!state_->word.compare_exchange_weak(current, pack(generationOf(current) + 1, Status::Unknown))) {
        }
        state_->held.clear();
        while (!state_->queued.empty())
            state_->popQueued();
        state_->decoderFlushWanted = true;
    }
    State* state = state_.get();
    state->queue->async([state] { state->decodeNext(); });
}

void H264DisplayLayer::waitUntilIdle() { state_->queue->drain(); }

void H264DisplayLayer::pauseDecoding(bool paused)
{
    std::size_t waiting = 0;
    {
        std::lock_guard guard(state_->pictureLock);
        state_->paused = paused;
        waiting = state_->queued.size();
    }
    State* state = state_.get();
    for (std::size_t i = 0; !paused && i < waiting; ++i)
        state->queue->async([state] { state->decodeNext(); });
}

QImage H264DisplayLayer::picture() const
{
    std::lock_guard guard(state_->pictureLock);
    return state_->picture;
}

void H264DisplayLayer::boundsChanged(QSize devicePixels)
{
    {
        std::lock_guard guard(state_->pictureLock);
        if (state_->viewSize == devicePixels)
            return;
        state_->viewSize = devicePixels;
    }
    State* state = state_.get();
    state->queue->async([state] { state->rescale(); });
}

}  // namespace qm::video
