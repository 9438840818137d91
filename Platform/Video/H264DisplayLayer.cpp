#include "Platform/Video/H264DisplayLayer.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Video/Fit.h"
#include "Platform/Video/H264Decoder.h"
#include "Platform/Video/PictureConverter.h"

#include <atomic>
#include <cmath>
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

}  // namespace

struct H264DisplayLayer::State {
    H264DisplayLayer& owner;
    std::atomic<std::uint64_t> word{pack(0, Status::Unknown)};
    std::atomic<bool> changePosted{false};

    std::mutex pictureLock;  // guards `picture` and `viewSize`
    QImage picture;
    QSize viewSize;

    // Touched only on the decode queue.
    H264Decoder decoder;
    PictureConverter converter;
    std::optional<DecodedFrame> shown;  // the frame `picture` came from, for re-scaling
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

    void decode(const VideoSample& sample, std::uint64_t generation)
    {
        const std::uint64_t now = word.load();
        if (generationOf(now) != generation || statusOf(now) == Status::Failed)
            return;
        auto opened = decoder.prepare(*sample.format);
        if (!opened) {
            setStatus(generation, Status::Failed);
            return;
        }
        if (opened.value())
            awaitingKeyframe = true;
        if (containsIdr(sample.payload))
            awaitingKeyframe = false;
        auto decoded = decoder.decode(sample.payload);
        if (!decoded) {
            setStatus(generation, Status::Failed);
            return;
        }
        setStatus(generation, Status::Rendering);
        if (!decoded.value() || sample.display == VideoSample::Display::Never || awaitingKeyframe)
            return;
        shown = std::move(decoded.value());
        show(generation);
    }

    void show(std::optional<std::uint64_t> generation)
    {
        const I420View view = shown->view();
        QSize target;
        {
            std::lock_guard guard(pictureLock);
            target = shownSize(view.size, viewSize);
        }
        QImage image = converter.convert(view, target);
        if (image.isNull())
            return;
        {
            std::lock_guard guard(pictureLock);
            if (generation && generationOf(word.load()) != *generation)
                return;
            picture = std::move(image);
        }
        if (!changePosted.exchange(true)) {
            postTo(&owner, [this] {
                changePosted = false;
                emit owner.changed();
            });
        }
    }

    void rescale()
    {
        if (!shown)
            return;
        QSize current;
        QSize target;
        {
            std::lock_guard guard(pictureLock);
            current = picture.size();
            target = shownSize(shown->view().size, viewSize);
        }
        if (current != target)
            show(std::nullopt);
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
    if (!sample.format)
        return;
    const std::uint64_t generation = generationOf(state_->word.load());
    State* state = state_.get();
    state->queue->async([state, generation, sample = std::move(sample)] { state->decode(sample, generation); });
}

void H264DisplayLayer::flush()
{
    std::uint64_t current = state_->word.load();
    while (!state_->word.compare_exchange_weak(current, pack(generationOf(current) + 1, Status::Unknown))) {
    }
    State* state = state_.get();
    state->queue->async([state] {
        state->decoder.flush();
        state->awaitingKeyframe = true;
    });
}

void H264DisplayLayer::waitUntilIdle() { state_->queue->drain(); }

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
