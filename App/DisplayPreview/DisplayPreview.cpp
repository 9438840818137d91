#include "App/DisplayPreview/DisplayPreview.h"

#include "Platform/Async/MainThread.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Video/BgrxScale.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qm {

// What the queue and the GUI thread share. `stream` and `size` live on the queue; the newest
// frame is handed over under `lock`.
struct DisplayPreview::Core {
    Core(FrameSource& s, DisplayPreview* r) : source(s), receiver(r) {}

    FrameSource& source;
    DisplayPreview* const receiver;  // outlives every frame: its destructor ends the stream first

    std::unique_ptr<FrameStream> stream;  // queue only
    QSize size;                           // queue only

    std::mutex lock;  // guards `newest` and `handing`
    QImage newest;
    bool handing = false;  // a hand-over to the GUI thread is on its way

    void startOnQueue(SerialQueue& queue, std::uint32_t display, const std::weak_ptr<Core>& self)
    {
        stream.reset();
        Result<std::vector<CaptureDisplay>> displays = source.displays();
        if (!displays)
            return;
        const auto& list = displays.value();
        const auto found = std::find_if(list.begin(), list.end(), [&](const CaptureDisplay& d) { return d.id == display; });
        if (found == list.end() || found->bounds.isEmpty())
            return;
        size = captureSize(found->bounds.size());
        StreamSettings settings;
        settings.display = display;
        settings.framesPerSecond = framesPerSecond;
        settings.showsCursor = true;
        Result<std::unique_ptr<FrameStream>> started = source.start(settings, queue, [self](const ScreenFrame& frame) {
            if (auto core = self.lock())
                core->frameOnQueue(frame);
        });
        if (started)
            stream = std::move(started).value();
    }

    void frameOnQueue(const ScreenFrame& frame)
    {
        if (frame.status != FrameStatus::complete)
            return;
        QImage scaled = video::scaledBgrx(frame.pixels, frame.stride, frame.size, size);
        if (scaled.isNull())
            return;
        std::lock_guard guard(lock);
        newest = std::move(scaled);
        if (handing)
            return;  // the hand-over on its way takes this newer frame
        handing = true;
        postTo(receiver, [receiver = receiver] { receiver->takeNewest(); });
    }
};

DisplayPreview::DisplayPreview(FrameSource& source, Clock& clock, QObject* parent)
    : video::PictureSource(parent), core_(std::make_shared<Core>(source, this)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("preview"), clock))
{
}

DisplayPreview::~DisplayPreview()
{
    stop();
    queue_.reset();  // drains: the stream ends there before this object does
}

void DisplayPreview::start(std::uint32_t display)
{
    queue_->async([core = core_, queue = queue_.get(), display] {
        core->startOnQueue(*queue, display, core);
    });
}

void DisplayPreview::stop()
{
    queue_->async([core = core_] { core->stream.reset(); });
}

void DisplayPreview::drain() { queue_->drain(); }

QSize DisplayPreview::captureSize(QSize display)
{
    if (display.isEmpty())
        return {};
    const double scale = std::min(double(maxWidth) / double(display.width()), 1.0);
    return QSize(int(std::trunc(double(display.width()) * scale)), int(std::trunc(double(display.height()) * scale)));
}

void DisplayPreview::takeNewest()
{
    {
        std::lock_guard guard(core_->lock);
        core_->handing = false;
        if (core_->newest.isNull())
            return;
        picture_ = std::move(core_->newest);
        core_->newest = QImage();
    }
    emit changed();
}

}  // namespace qm
