#pragma once
// The viewer's video renderer: takes H.264 samples in order, decodes every one, and shows
// those marked for display as its newest picture. Not a widget: a view paints `picture()`.

#include "Platform/Video/PictureSource.h"
#include "Platform/Video/VideoFormat.h"

#include <QByteArray>

#include <memory>

namespace qm::video {

// One access unit ready for the renderer: length-prefixed NAL units and their format.
struct VideoSample {
    enum class Display { Immediately, Never };

    std::shared_ptr<const VideoFormat> format;
    QByteArray payload;
    // Never: decode it (later frames may refer to it) but do not show it.
    Display display = Display::Immediately;
};

class DisplayLayer : public PictureSource {
    Q_OBJECT
public:
    enum class Status { Unknown, Rendering, Failed };

    using PictureSource::PictureSource;

    // Failed holds until `flush()`; samples enqueued meanwhile are dropped.
    virtual Status status() const = 0;
    // Queues one sample behind the ones before it. Never blocks.
    virtual void enqueue(VideoSample sample) = 0;
    // Drops queued samples, forgets decoder references and clears a failure. Keeps the
    // picture shown; nothing decoded afterwards is shown before a keyframe. Never blocks.
    virtual void flush() = 0;
};

}  // namespace qm::video
