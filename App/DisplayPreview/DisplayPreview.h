#pragma once
// The live picture of one of this computer's displays for a preview window: captured locally at
// a reduced size, never encoded and never sent, independent of the captures that serve viewers.
//
// The capture runs on the preview's own "preview" queue: the stream is started and destroyed
// there, and each complete frame is scaled there to the preview's size. Only the newest scaled
// frame waits for the GUI thread (a slow GUI skips frames, it never queues them); idle and
// incomplete deliveries leave the picture as it was. `start` and `stop` only post to the queue,
// so their work runs in call order. Destroying the preview ends its stream and waits for the
// queue's current work (one grab, or a stream being opened).

#include "Platform/Async/Clock.h"
#include "Platform/Screen/FrameSource.h"
#include "Platform/Video/PictureSource.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

namespace qm {

class SerialQueue;

class DisplayPreview final : public video::PictureSource {
    Q_OBJECT
public:
    static constexpr int maxWidth = 960;
    static constexpr int framesPerSecond = 30;

    // `source` must outlive the preview (the process's X11 source does).
    explicit DisplayPreview(FrameSource& source, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~DisplayPreview() override;

    // Starts capturing `display`, pointer included. When the displays cannot be listed (no
    // capture allowed), the display is not among them, or its stream cannot start, nothing
    // happens: the picture stays black, and a new preview tries again.
    void start(std::uint32_t display);
    // Ends the stream.
    void stop();

    // The newest complete frame, scaled; null before the first.
    QImage picture() const override { return picture_; }

    // The size frames are shown at: at most `maxWidth` wide, the display's aspect ratio kept,
    // each side truncated to a whole pixel.
    static QSize captureSize(QSize display);

    // Blocks until the queue has run what was posted so far (tests).
    void drain();

private:
    struct Core;
    void takeNewest();

    std::shared_ptr<Core> core_;
    std::unique_ptr<SerialQueue> queue_;
    QImage picture_;
};

}  // namespace qm
