#pragma once
// The display layer over FFmpeg: decoding and the conversion to RGB run on the "video.decode"
// queue, never on the GUI thread. A picture decoded ahead waits, converted, until it is due;
// `showDue()` then only swaps it in. A flush bumps a generation, so samples queued before it
// are skipped without waiting for them and pictures waiting are dropped.
//
// Bounded: once a few samples wait (the decoder is behind), or when its bytes would take what
// waits over the byte cap, a keyframe supersedes them (they are not decoded), and a picture is not converted while several later ones to show wait; a
// backlog over the caps is dropped and the layer reports itself failed, so its owner starts
// again from a keyframe; and at most a few converted pictures wait for their due time, the
// newest winning.

#include "Platform/Video/DisplayLayer.h"

#include <memory>

namespace qm::video {

class H264DisplayLayer final : public DisplayLayer {
    Q_OBJECT
public:
    explicit H264DisplayLayer(QObject* parent = nullptr);
    ~H264DisplayLayer() override;

    Status status() const override;
    void enqueue(VideoSample sample) override;
    void showDue() override;
    void flush() override;
    QImage picture() const override;

    // What waits in the layer: samples to decode (count and bytes), converted pictures not
    // yet due, and the samples skipped without decoding so far.
    struct Backlog {
        std::size_t samples = 0;
        std::int64_t bytes = 0;
        std::size_t pictures = 0;
        std::int64_t skipped = 0;
    };
    Backlog backlog() const;
    // The caps on the first three.
    static Backlog limits();

    // Blocks until every sample enqueued so far has been decoded, and the pictures due by then
    // are shown.
    // For tests and benchmarks; never called on the GUI thread by the program.
    void waitUntilIdle();
    // Tests: while paused, queued samples wait to be decoded.
    void pauseDecoding(bool paused);

protected:
    void boundsChanged(QSize devicePixels) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::video
