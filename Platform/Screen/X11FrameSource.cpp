#include "Platform/Screen/X11FrameSource.h"

#include "Platform/Screen/OwnWindows.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11CursorImage.h"
#include "Platform/Screen/X11DamageWatch.h"
#include "Platform/Screen/X11MonitorList.h"
#include "Platform/Screen/X11OwnWindowArea.h"
#include "Platform/Screen/X11ShmGrabber.h"

#include <algorithm>

namespace qm {

// The working part of a stream. It lives on the stream's queue; its ticks hold it weakly, and
// the stream's destruction (on the same queue) stops it, so no tick runs afterwards.
class X11FrameSource::Stream final : public FrameStream {
public:
    struct Engine : std::enable_shared_from_this<Engine> {
        std::uint32_t display = 0;
        double interval = 1.0 / 30;
        SerialQueue* queue = nullptr;
        FrameHandler onFrame;
        std::shared_ptr<x11::MonitorList> monitors;
        OwnWindows* ownWindows = nullptr;
        std::unique_ptr<x11::Connection> connection;
        std::unique_ptr<x11::DamageWatch> damage;
        std::unique_ptr<x11::OwnWindowArea> ownArea;  // with ownWindows only
        std::unique_ptr<x11::ShmGrabber> grabber;
        bool showsCursor = false;
        std::optional<x11::CursorImage> cursor;  // as last read, when shown
        bool stopped = false;
        bool wantComplete = true;  // the first grab after a start is complete
        bool drawnSinceGrab = false;  // reports read after the last grab touched the monitor
        std::optional<QRect> lastRect;
        double nextTickAt = 0;
        TimerHandle timer;

        void schedule()
        {
            // Ticks keep to a fixed grid; after a late grab the next one follows at once.
            const double now = queue->clock().uptime();
            nextTickAt = std::max(nextTickAt + interval, now);
            std::weak_ptr<Engine> weak = weak_from_this();
            timer = queue->after(nextTickAt - now, [weak] {
                if (auto self = weak.lock())
                    self->tick();
            });
        }

        void tick()
        {
            if (stopped)
                return;
            std::shared_ptr<Engine> keep = shared_from_this();  // onFrame may destroy the stream
            const std::optional<QRect> rect = monitors->rootRect(display);
            bool drawn = damage->changedSinceLastLook(rect.value_or(QRect()), ownArea.get()) || drawnSinceGrab;
            drawnSinceGrab = false;
            if (showsCursor && rect && !connection->broken())
                drawn = followCursor(*rect) || drawn;
            if (rect && !connection->broken())
                deliver(*rect, drawn);
            else
                wantComplete = true;  // the monitor may come back showing something else
            if (!stopped)
                schedule();
        }

        // Reads the pointer; true when it moved or changed its image on the monitor.
        bool followCursor(QRect rect)
        {
            Result<x11::CursorImage> read = x11::readCursor(*connection);
            std::optional<x11::CursorImage> now;
            if (read)
                now = std::move(read).value();
            const auto onMonitor = [&](const std::optional<x11::CursorImage>& c) {
                return c && c->rect().intersects(rect);
            };
            const bool changed = (now.has_value() != cursor.has_value()) || (now && !now->sameAs(*cursor));
            const bool touches = changed && (onMonitor(now) || onMonitor(cursor));
            cursor = std::move(now);
            return touches;
        }

        void deliver(QRect rect, bool drawn)
        {
            if (rect != lastRect)
                wantComplete = true;
            if (!wantComplete && !drawn) {
                ScreenFrame idle;
                idle.status = FrameStatus::idle;
                idle.capturedAt = queue->clock().uptime();
                onFrame(idle);
                return;
            }
            QRegion hidden;
            if (ownArea) {
                ownArea->follow(ownWindows->windows());
                hidden = ownArea->beforeGrab();
            }
            Result<x11::GrabbedPixels> grabbed = grabber->grab(rect);
            if (!grabbed) {
                // Nothing goes out; the next tick grabs again, whole.
                wantComplete = true;
                return;
            }
            const x11::GrabbedPixels& pixels = grabbed.value();
            if (ownArea) {
                // The reports of everything done before the grab came in ahead of its reply:
                // what showed of ours at any moment up to then is hidden, so a window of ours
                // that moved meanwhile shows nowhere. Drawing reported here may have followed
                // the grab, so the next tick grabs again.
                drawnSinceGrab = damage->changedSinceLastLook(rect, ownArea.get());
                hidden += ownArea->afterGrab();
            }
            paintBlack(pixels.pixels, pixels.stride, rect, hidden);
            if (showsCursor && cursor)
                x11::paintCursor(pixels.pixels, pixels.stride, rect, *cursor);
            wantComplete = false;
            lastRect = rect;
            ScreenFrame frame;
            frame.status = FrameStatus::complete;
            frame.pixels = pixels.pixels;
            frame.stride = pixels.stride;
            frame.size = pixels.size;
            frame.capturedAt = queue->clock().uptime();
            onFrame(frame);
        }
    };

    explicit Stream(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    ~Stream() override
    {
        engine_->stopped = true;
        engine_->timer.cancel();
    }

    void requestFrame() override { engine_->wantComplete = true; }

private:
    std::shared_ptr<Engine> engine_;
};

X11FrameSource::X11FrameSource(QString display, OwnWindows* ownWindows)
    : display_(std::move(display)), ownWindows_(ownWindows)
{
    Result<std::unique_ptr<x11::MonitorList>> list = x11::MonitorList::open(display_);
    if (list)
        monitors_ = std::move(list).value();
    else
        openError_ = list.error();
}

X11FrameSource::~X11FrameSource() = default;

X11FrameSource& X11FrameSource::shared()
{
    static X11FrameSource* source = new X11FrameSource(QString(), &OwnWindows::shared());  // lives to the end
    return *source;
}

Result<std::vector<CaptureDisplay>> X11FrameSource::displays()
{
    if (openError_)
        return *openError_;
    return monitors_->geometry()->displays;
}

std::optional<QRect> X11FrameSource::bounds(std::uint32_t display)
{
    if (openError_)
        return std::nullopt;
    return monitors_->geometry()->bounds(display);
}

std::vector<DisplayLabel> X11FrameSource::labels()
{
    if (openError_)
        return {};
    return x11::labelsOf(monitors_->monitors());
}

GeometrySnapshot X11FrameSource::geometry() const
{
    if (openError_)
        return std::make_shared<const DisplayGeometry>();
    return monitors_->geometry();
}

std::uint64_t X11FrameSource::displayListUpdates() const { return monitors_ ? monitors_->updates() : 0; }

Result<std::unique_ptr<FrameStream>> X11FrameSource::start(const StreamSettings& settings, SerialQueue& queue,
                                                           FrameHandler onFrame)
{
    if (openError_)
        return *openError_;
    if (!monitors_->rootRect(settings.display))
        return x11::x11Error(0, QStringLiteral("That screen no longer exists."));
    Result<std::unique_ptr<x11::Connection>> connection =
        x11::Connection::open(display_, x11::needShm | x11::needDamage | x11::needBgrxPixels);
    if (!connection)
        return connection.error();
    auto engine = std::make_shared<Stream::Engine>();
    engine->display = settings.display;
    engine->interval = 1.0 / std::clamp(settings.framesPerSecond, 1, 30);
    engine->queue = &queue;
    engine->onFrame = std::move(onFrame);
    engine->showsCursor = settings.showsCursor;
    engine->monitors = monitors_;
    engine->ownWindows = ownWindows_;
    engine->connection = std::move(connection).value();
    engine->damage = std::make_unique<x11::DamageWatch>(*engine->connection);
    engine->grabber = std::make_unique<x11::ShmGrabber>(*engine->connection);
    if (ownWindows_)
        engine->ownArea = std::make_unique<x11::OwnWindowArea>(*engine->connection);
    engine->nextTickAt = queue.clock().uptime() - engine->interval;
    engine->schedule();
    return std::unique_ptr<FrameStream>(std::make_unique<Stream>(std::move(engine)));
}

}  // namespace qm
