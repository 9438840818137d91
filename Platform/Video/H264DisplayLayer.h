#pragma once
// The display layer over FFmpeg: decoding and the conversion to RGB run on the "video.decode"
// queue, never on the GUI thread. A picture decoded ahead waits, converted, until it is due;
// `showDue()` then only swaps it in. A flush bumps a generation, so samples queued before it
// are skipped without waiting for them and pictures waiting are dropped.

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

    // Blocks until every sample enqueued so far has been decoded, and the pictures due by then
    // are shown.
    // For tests and benchmarks; never called on the GUI thread by the program.
    void waitUntilIdle();

protected:
    void boundsChanged(QSize devicePixels) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::video
