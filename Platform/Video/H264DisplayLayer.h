#pragma once
// The display layer over FFmpeg: decoding and the conversion to RGB run on the "video.decode"
// queue, never on the GUI thread. A flush bumps a generation, so samples queued before it are
// skipped without waiting for them.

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
    void flush() override;
    QImage picture() const override;

    // Blocks until every sample enqueued so far has been handled and its picture published.
    // For tests and benchmarks; never called on the GUI thread by the program.
    void waitUntilIdle();

protected:
    void boundsChanged(QSize devicePixels) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::video
