#pragma once
// The viewer's video renderer: takes H.264 samples in order, decodes every one, and shows
// those marked for display as its newest picture. A sample may be decoded ahead of the moment
// it is due: its picture then waits until the owner says it is due. Not a widget: a view
// paints `picture()`.

#include "Platform/Video/PictureSource.h"
#include "Platform/Video/VideoFormat.h"

#include <QByteArray>

#include <memory>

namespace qm::video {

// One access unit ready for the renderer: length-prefixed NAL units and their format.
struct VideoSample {
    // Immediately: show its picture once decoded. WhenDue: decode it now, and show its picture
    // at the matching `showDue()`. Never: decode it (later frames may refer to it) but do not
    // show it.
    enum class Display { Immediately, WhenDue, Never };

    std::shared_ptr<const VideoFormat> format;
    QByteArray payload;
    Display display = Display::Immediately;
};

class DisplayLayer : public PictureSource {
    Q_OBJECT
public:
    enum class Status { Unknown, Rendering, Failed };

    using PictureSource::PictureSource;

    // Failed holds until `flush()`; samples enqueued meanwhile are dropped. A layer that fell
    // too far behind the stream to catch up without a keyframe reports failed as well.
    virtual Status status() const = 0;
    // Queues one sample behind the ones before it and starts decoding it. Never blocks.
    virtual void enqueue(VideoSample sample) = 0;
    // The oldest sample enqueued `WhenDue` and not yet due is due now: its picture is shown at
    // once, or as soon as it is decoded. One that makes no picture (it failed, or waits for a
    // keyframe after a flush) shows nothing. Nothing happens when none waits. Never blocks.
    virtual void showDue() = 0;
    // Drops queued samples and the pictures decoded ahead but not yet shown, forgets decoder
    // references and clears a failure. Keeps the picture shown; nothing decoded afterwards is
    // shown before a keyframe. Never blocks.
    virtual void flush() = 0;
};

}  // namespace qm::video
