// The X11 frame source on the test X server: the display list, and streams of frames with
// their complete, idle and missing deliveries.

#include "Platform/Screen/OwnWindows.h"
#include "Platform/Screen/X11Connection.h"
#include "Platform/Screen/X11EventWait.h"
#include "Platform/Screen/X11FrameSource.h"
#include "Platform/Screen/X11RedrawRequests.h"
#include "Platform/Video/H264Encoder.h"
#include "fixtures/EdidBlock.h"
#include "fixtures/H264TestDecoder.h"
#include "fixtures/Openbox.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"
#include "support/Eventually.h"
#include "support/RegionPixels.h"

#include <QColor>
#include <QProcess>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <thread>

using namespace qm;

namespace {

using test::eventually;

// What a stream delivered, kept for the test thread.
class FrameLog {
public:
    struct Entry {
        FrameStatus status;
        QImage picture;  // complete frames only
    };

    FrameHandler handler()
    {
        return [this](const ScreenFrame& frame) {
            Entry entry{frame.status, {}};
            if (frame.status == FrameStatus::complete)
                entry.picture = QImage(frame.pixels, frame.size.width(), frame.size.height(), frame.stride,
                                       QImage::Format_RGB32).copy();
            std::lock_guard guard(lock_);
            entries_.push_back(std::move(entry));
        };
    }

    int count() const
    {
        std::lock_guard guard(lock_);
        return int(entries_.size());
    }
    int count(FrameStatus status) const
    {
        std::lock_guard guard(lock_);
        return int(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.status == status; }));
    }
    // The newest complete frame delivered after the first `after` entries.
    std::optional<QImage> completeAfter(int after) const
    {
        std::lock_guard guard(lock_);
        for (int i = int(entries_.size()) - 1; i >= after; --i)
            if (entries_[i].status == FrameStatus::complete)
                return entries_[i].picture;
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;  // guards entries_
    std::vector<Entry> entries_;
};

QImage gradient(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    return picture;
}

// Streams run on a queue with a manual clock: each tick() is one period of the stream's pace.
class X11FrameSourceTest : public test::XServerTest {
protected:
    void tick(int periods = 1)
    {
        for (int i = 0; i < periods; ++i) {
            clock_.advance(1.0 / 30);
            queue_.drain();
        }
    }
    // Ticks until a complete frame comes after the first `after` entries (DAMAGE reports reach
    // the stream's connection a moment after the drawing).
    std::optional<QImage> nextComplete(int after)
    {
        std::optional<QImage> found;
        eventually([&] {
            tick();
            return (found = log_.completeAfter(after)).has_value();
        });
        return found;
    }

    // Starts a stream on the queue and stops it there when the test ends.
    void startStream(X11FrameSource& source, std::uint32_t display)
    {
        Result<std::unique_ptr<FrameStream>> started = Error{};
        queue_.async([&] { started = source.start(StreamSettings{display, 30}, queue_, log_.handler()); });
        queue_.drain();
        ASSERT_TRUE(started.ok()) << started.error().text.toStdString();
        stream_ = std::move(started).value();
    }
    // Starts streaming the test server's first output and returns its first whole frame.
    std::optional<QImage> startOnFirstOutput(X11FrameSource& source)
    {
        const int before = log_.count();
        startStream(source, test::internAtom(xserver().display(), "DUMMY0"));
        return nextComplete(before);
    }
    void stopStream()
    {
        queue_.async([this] { stream_.reset(); });
        queue_.drain();
    }
    void requestFrame()
    {
        queue_.async([this] { stream_->requestFrame(); });
        queue_.drain();
    }
    void TearDown() override
    {
        if (stream_)
            stopStream();
    }

    ManualClock clock_;
    SerialQueue queue_{"screencapture", clock_};
    FrameLog log_;
    std::unique_ptr<FrameStream> stream_;
};

// Windows a test makes itself on its own connection, for what the fixture's cannot show: a
// shape, no background, moves from another thread.
class Windows {
public:
    explicit Windows(const QString& display) : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Windows() { xcb_disconnect(c_); }

    // An override-redirect window on top; `background` 0xRRGGBB, or none at all.
    xcb_window_t show(QRect rect, std::optional<std::uint32_t> background)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t values[] = {background ? *background : std::uint32_t(XCB_BACK_PIXMAP_NONE), 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          (background ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window);
        sync();
        return window;
    }
    // An input-only window on top: it shows nothing and clips nothing.
    xcb_window_t showInputOnly(QRect rect)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(c_, 0, window, root_, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c_, window);
        sync();
        return window;
    }
    // Draws it again, as its client repaints it: its background over what shows of it.
    void repaint(xcb_window_t window) { xcb_clear_area(c_, 0, window, 0, 0, 0, 0); }
    // Its bounding shape: a ring `width` wide along its edges.
    void ring(xcb_window_t window, QSize size, int width)
    {
        const std::int16_t w = std::int16_t(size.width()), h = std::int16_t(size.height()), r = std::int16_t(width);
        const xcb_rectangle_t parts[] = {{0, 0, std::uint16_t(w), std::uint16_t(r)},
                                         {0, std::int16_t(h - r), std::uint16_t(w), std::uint16_t(r)},
                                         {0, r, std::uint16_t(r), std::uint16_t(h - 2 * r)},
                                         {std::int16_t(w - r), r, std::uint16_t(r), std::uint16_t(h - 2 * r)}};
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0, 4,
                             parts);
        sync();
    }
    void move(xcb_window_t window, QPoint topLeft)
    {
        const std::uint32_t values[] = {std::uint32_t(topLeft.x()), std::uint32_t(topLeft.y())};
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(c_);
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// A program of its own that paints its window red when it shows and then only when the server
// asks (an Expose), as an idle program does; a frozen one paints once and never again. Its
// window is override-redirect, without background, on top.
class IdleClient {
public:
    IdleClient(const QString& display, QRect rect, const std::optional<QRegion>& shape, bool answers)
        : c_(xcb_connect(display.toLocal8Bit().constData(), nullptr)), window_(xcb_generate_id(c_)),
          gc_(xcb_generate_id(c_))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        const std::uint32_t red = 0xff0000;
        xcb_create_gc(c_, gc_, window_, XCB_GC_FOREGROUND, &red);
        if (shape) {
            std::vector<xcb_rectangle_t> parts;
            for (const QRect& r : *shape)
                parts.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                                 std::uint16_t(r.height())});
            xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window_, 0,
                                 0, std::uint32_t(parts.size()), parts.data());
        }
        xcb_map_window(c_, window_);
        xcb_flush(c_);
        // Its first drawing, once it shows.
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            const bool exposed = (event->response_type & 0x7f) == XCB_EXPOSE;
            std::free(event);
            if (exposed)
                break;
        }
        paint(QRect(QPoint(0, 0), rect.size()));
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        if (answers)
            answering_ = std::thread([this] { answer(); });
    }
    ~IdleClient()
    {
        stop_ = true;
        if (answering_.joinable())
            answering_.join();
        xcb_disconnect(c_);
    }
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;

    xcb_window_t window() const { return window_; }

private:
    void paint(QRect area)
    {
        const xcb_rectangle_t r{std::int16_t(area.x()), std::int16_t(area.y()), std::uint16_t(area.width()),
                                std::uint16_t(area.height())};
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
        xcb_flush(c_);
    }
    void answer()
    {
        while (!stop_) {
            pollfd socket{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&socket, 1, 10);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                if ((event->response_type & 0x7f) == XCB_EXPOSE) {
                    const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
                    paint(QRect(e->x, e->y, e->width, e->height));
                }
                std::free(event);
            }
        }
    }

    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_gcontext_t gc_;
    std::atomic<bool> stop_{false};
    std::thread answering_;
};

// An idle xterm, red with yellow text, border and cursor: no black and no green anywhere.
class IdleTerminal {
public:
    IdleTerminal(const test::TestXServer& server, QPoint topLeft)
    {
        process_.setProcessEnvironment(server.clientEnvironment());
        process_.start(QStringLiteral("xterm"),
                       {"-geometry", QStringLiteral("80x24+%1+%2").arg(topLeft.x()).arg(topLeft.y()), "-bg", "#ff0000",
                        "-fg", "#ffff00", "-bd", "#ffff00", "-cr", "#ffff00", "-e", "sh", "-c",
                        "echo an idle terminal; exec sleep 600"});
    }
    ~IdleTerminal()
    {
        process_.kill();
        process_.waitForFinished(10'000);
    }
    IdleTerminal(const IdleTerminal&) = delete;
    IdleTerminal& operator=(const IdleTerminal&) = delete;

    bool started() { return process_.waitForStarted(10'000); }

private:
    QProcess process_;
};

// The topmost child of the root once it shows at `topLeft` (its border's top left), with its
// outer rectangle.
std::optional<std::pair<xcb_window_t, QRect>> topmostAt(const QString& display, QPoint topLeft)
{
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::optional<std::pair<xcb_window_t, QRect>> found;
    test::eventually([&] {
        x11::Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)};
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        if (count == 0)
            return false;
        const xcb_window_t top = xcb_query_tree_children(tree.get())[count - 1];
        x11::Freed<xcb_get_window_attributes_reply_t> a{
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr)};
        x11::Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr)};
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || QPoint(g->x, g->y) != topLeft)
            return false;
        found = {top, QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)};
        return true;
    });
    xcb_disconnect(c);
    return found;
}

int pixelsOf(const QImage& picture, QRect area, QColor colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += QColor(picture.pixel(x, y)) == colour ? 1 : 0;
    return count;
}

std::vector<CaptureDisplay> listed(X11FrameSource& source)
{
    Result<std::vector<CaptureDisplay>> displays = source.displays();
    return displays ? displays.value() : std::vector<CaptureDisplay>{};
}

}  // namespace

TEST_F(X11FrameSourceTest, ListsMonitorsAndFollowsOutputsAndMonitorsComingAndGoing)
{
    X11FrameSource source(xserver().display());
    const std::uint32_t first = test::internAtom(xserver().display(), "DUMMY0");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(listed(source), (std::vector<CaptureDisplay>{{first, QRect(0, 0, 1920, 1080)}}));

    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    const std::uint32_t second = test::internAtom(xserver().display(), "DUMMY1");
    const std::vector<CaptureDisplay> two = {{first, QRect(0, 0, 1920, 1080)}, {second, QRect(1920, 0, 1280, 800)}};
    EXPECT_TRUE(eventually([&] { return listed(source) == two; }));
    EXPECT_EQ(source.bounds(second), QRect(1920, 0, 1280, 800));

    // Bounds are measured from the primary monitor's origin; the server lists the primary first.
    ASSERT_TRUE(xserver().xrandr({"--output", "DUMMY1", "--primary"}).ok());
    const std::vector<CaptureDisplay> moved = {{second, QRect(0, 0, 1280, 800)}, {first, QRect(-1920, 0, 1920, 1080)}};
    EXPECT_TRUE(eventually([&] { return listed(source) == moved; }));

    // A client monitor without an output (a virtual display) is a display like the others.
    ASSERT_TRUE(xserver().setFramebufferSize({1920 + 1280 + 800, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor("QMVIRTUAL", {3200, 0, 800, 600}).ok());
    const std::uint32_t virtualId = test::internAtom(xserver().display(), "QMVIRTUAL");
    EXPECT_TRUE(eventually([&] { return source.bounds(virtualId) == QRect(1280, 0, 800, 600); }));
    ASSERT_TRUE(xserver().removeMonitor("QMVIRTUAL").ok());
    EXPECT_TRUE(eventually([&] { return !source.bounds(virtualId); }));

    ASSERT_TRUE(xserver().disableOutput(1).ok());
    EXPECT_TRUE(eventually([&] { return !source.bounds(second) && listed(source).size() == 1; }));
    EXPECT_EQ(source.bounds(first), QRect(0, 0, 1920, 1080));
}

// The wake-up the display watcher once lost: a reply's round trip reads an event into xcb's queue
// and leaves the socket empty. Made to happen here on purpose: the wait must take that event at
// once instead of sleeping on the socket.
TEST_F(X11FrameSourceTest, AnEventReadInByARoundTripEndsTheWaitAtOnce)
{
    Result<std::unique_ptr<x11::Connection>> opened = x11::Connection::open(xserver().display(), 0);
    Result<std::unique_ptr<x11::Connection>> otherOpened = x11::Connection::open(xserver().display(), 0);
    ASSERT_TRUE(opened.ok() && otherOpened.ok());
    x11::Connection& watcher = *opened.value();
    x11::Connection& other = *otherOpened.value();
    const std::uint32_t propertyEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watcher.get(), watcher.root(), XCB_CW_EVENT_MASK, &propertyEvents);
    watcher.roundTrip();

    // Another client changes the root window and the server has handled it: the event is on its way.
    const std::uint32_t property = XCB_ATOM_WM_NAME;
    const char value[] = "changed";
    xcb_change_property(other.get(), XCB_PROP_MODE_REPLACE, other.root(), property, XCB_ATOM_STRING, 8,
                        sizeof value - 1, value);
    other.roundTrip();
    // Our own round trip reads it in with the reply: it now waits in xcb's queue, not the socket.
    watcher.roundTrip();
    pollfd socket{watcher.fileDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&socket, 1, 0), 0) << "the trap is not set: the socket still holds data";

    std::vector<std::uint32_t> changed;
    const auto take = [&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            changed.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(event).atom);
    };
    // A generous limit, only so that a regression fails instead of hanging.
    EXPECT_EQ(x11::takeEventsOrWait(watcher, take, {}, 60'000), 1);
    EXPECT_EQ(changed, std::vector<std::uint32_t>{property});

    // Nothing left: a wait with other descriptors reports theirs and takes nothing.
    int ready[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    pollfd others[1] = {{ready[0], POLLIN, 0}};
    EXPECT_EQ(x11::takeEventsOrWait(watcher, take, others, 60'000), 0);
    EXPECT_TRUE(others[0].revents & POLLIN);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(X11FrameSourceTest, NoServerGivesAClearErrorAndNoDisplays)
{
    X11FrameSource source(":999");
    Result<std::vector<CaptureDisplay>> displays = source.displays();
    ASSERT_FALSE(displays.ok());
    EXPECT_TRUE(displays.error().text.contains("Could not connect to the X server")) << displays.error().text.toStdString();
    EXPECT_FALSE(source.bounds(1).has_value());
    SerialQueue queue("screencapture");
    Result<std::unique_ptr<FrameStream>> started = Error{};
    queue.async([&] { started = source.start(StreamSettings{1, 30}, queue, [](const ScreenFrame&) {}); });
    queue.drain();
    EXPECT_FALSE(started.ok());
}

TEST_F(X11FrameSourceTest, CapturesTheMonitorsPixelsThenIdlesUntilSomethingChangesThere)
{
    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    X11FrameSource source(xserver().display());
    const std::uint32_t second = test::internAtom(xserver().display(), "DUMMY1");
    ASSERT_TRUE(eventually([&] { return source.bounds(second).has_value(); }));
    const QImage picture = gradient({300, 200});
    xserver().showImage({1920 + 100, 50}, picture);

    startStream(source, second);
    std::optional<QImage> first = nextComplete(0);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), QSize(1280, 800));
    EXPECT_EQ(first->copy(100, 50, 300, 200), picture);
    EXPECT_EQ(QColor(first->pixel(10, 10)), QColor(Qt::black));

    // A still screen: idle deliveries, each a sign of life.
    const int idle = log_.count(FrameStatus::idle);
    tick(3);
    EXPECT_GT(log_.count(FrameStatus::idle), idle);
    EXPECT_EQ(log_.count(FrameStatus::complete), 1);

    // Drawing on the other monitor does not wake this one; drawing on it does.
    xserver().showColor({10, 10, 50, 50}, 0xff0000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let DAMAGE reports arrive
    tick(3);
    EXPECT_EQ(log_.count(FrameStatus::complete), 1);
    int seen = log_.count();
    xserver().showColor({1920 + 500, 400, 60, 40}, 0x00ff00);
    std::optional<QImage> changed = nextComplete(seen);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(QColor(changed->pixel(510, 410)), QColor(0, 255, 0));

    // A frame asked for comes complete even on a still screen, and only that one.
    tick(2);
    const int completes = log_.count(FrameStatus::complete);
    seen = log_.count();
    requestFrame();
    ASSERT_TRUE(nextComplete(seen).has_value());
    tick(3);
    EXPECT_EQ(log_.count(FrameStatus::complete), completes + 1);
}

TEST_F(X11FrameSourceTest, FollowsAResizedMonitorAndDeliversNothingWhileItIsGone)
{
    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    X11FrameSource source(xserver().display());
    const std::uint32_t second = test::internAtom(xserver().display(), "DUMMY1");
    ASSERT_TRUE(eventually([&] { return source.bounds(second).has_value(); }));
    startStream(source, second);
    ASSERT_TRUE(nextComplete(0).has_value());

    // Resized: the next complete frame has the new size.
    int seen = log_.count();
    ASSERT_TRUE(xserver().enableOutput(1, {1024, 768}, {1920, 0}).ok());
    ASSERT_TRUE(eventually([&] {
        tick();
        std::optional<QImage> frame = log_.completeAfter(seen);
        return frame && frame->size() == QSize(1024, 768);
    }));

    // Gone: nothing at all, not even idle frames.
    ASSERT_TRUE(xserver().disableOutput(1).ok());
    ASSERT_TRUE(eventually([&] { return !source.bounds(second); }));
    seen = log_.count();
    tick(5);
    EXPECT_EQ(log_.count(), seen);

    // Back: a complete frame first.
    ASSERT_TRUE(xserver().enableOutput(1, {1024, 768}, {1920, 0}).ok());
    EXPECT_TRUE(nextComplete(seen).has_value());
}

// Only what shows of our windows is black: other programs' windows keep their colours whether
// they are below ours, above it or partly over it, and a window of ours across the monitor's
// edge is black up to that edge.
TEST_F(X11FrameSourceTest, PaintsWhatShowsOfTheProcesssOwnWindowsBlack)
{
    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    xserver().showColor({0, 0, 1920, 1080}, 0xffffff);
    // The server stacks each new window on top of the ones before it.
    xserver().showColor({100, 50, 200, 100}, 0xff0000);                    // below ours
    const std::uint32_t ours = xserver().showColor({200, 100, 400, 200}, 0x00ff00);
    const std::uint32_t inside = xserver().showColor({300, 150, 100, 50}, 0x0000ff);   // above ours, inside it
    const std::uint32_t partly = xserver().showColor({550, 250, 200, 100}, 0xffff00);  // above ours, partly over it
    const std::uint32_t overhanging = xserver().showColor({1900, 0, 500, 20}, 0x00ff00);
    OwnWindows own;
    own.setWindows({ours, overhanging, 0x7fffffff});  // the last one does not exist
    X11FrameSource source(xserver().display(), &own);
    std::optional<QImage> frame = startOnFirstOutput(source);
    ASSERT_TRUE(frame.has_value());
    // What the windows above ours held over it when the stream started is unknown (one without
    // a background would show ours): black there until they draw.
    EXPECT_EQ(QColor(frame->pixel(350, 175)), QColor(Qt::black));
    EXPECT_EQ(QColor(frame->pixel(575, 275)), QColor(Qt::black));
    EXPECT_EQ(QColor(frame->pixel(700, 325)), QColor(Qt::yellow));
    Windows windows(xserver().display());
    windows.repaint(inside);
    windows.repaint(partly);
    windows.sync();
    ASSERT_TRUE(eventually([&] {
        const int seen = log_.count();
        tick();
        frame = log_.completeAfter(seen);
        return frame && QColor(frame->pixel(350, 175)) == Qt::blue && QColor(frame->pixel(575, 275)) == Qt::yellow;
    }));

    const struct {
        const char* where;
        QPoint at;
        QColor shown;
    } cases[] = {
        {"our window", {250, 120}, Qt::black},
        {"our window beside the one above it", {450, 200}, Qt::black},
        {"our window over the one below it", {250, 140}, Qt::black},
        {"the window below, outside ours", {150, 75}, Qt::red},
        {"the window above, inside ours", {350, 175}, Qt::blue},
        {"the window partly over ours, over it", {575, 275}, Qt::yellow},
        {"the window partly over ours, outside it", {700, 325}, Qt::yellow},
        {"the screen left of ours", {199, 250}, Qt::white},
        {"the screen under ours", {250, 300}, Qt::white},
        {"our overhanging window", {1919, 5}, Qt::black},
        {"the screen under the overhanging window", {1919, 25}, Qt::white},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QColor(frame->pixel(c.at)), c.shown) << c.where;

    // Once ours is hidden (unmapped, as a closed or minimised window is) it is no longer black.
    xserver().closeWindow(ours);
    const std::optional<QImage> after = nextComplete(log_.count());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(QColor(after->pixel(450, 200)), QColor(Qt::white));
    EXPECT_EQ(QColor(after->pixel(250, 120)), QColor(Qt::red));
    EXPECT_EQ(QColor(after->pixel(350, 175)), QColor(Qt::blue));
}

// Under a window manager our window sits in a frame of the manager's: the frame, title bar
// included, is what shows of it, and a window above it still shows.
TEST_F(X11FrameSourceTest, UnderAWindowManagerOurFramedWindowIsBlackAndWhatIsAboveItShows)
{
    Result<std::unique_ptr<test::Openbox>> openbox = test::Openbox::start(xserver().display());
    ASSERT_TRUE(openbox.ok()) << openbox.error().text.toStdString();
    // A client window the manager frames: not override-redirect, at a position it asks for.
    xcb_connection_t* c = xcb_connect(xserver().display().toLocal8Bit().constData(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t ours = xcb_generate_id(c);
    const std::uint32_t green = 0x00ff00;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, ours, screen->root, 300, 200, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &green);
    xcb_map_window(c, ours);
    xcb_flush(c);
    // Its place once the manager has framed it and left it still.
    QPoint at(-1, -1);
    bool framed = false;
    ASSERT_TRUE(eventually([&] {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, ours), nullptr);
        auto* where = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, ours, screen->root, 0, 0), nullptr);
        framed = tree && tree->parent != screen->root;
        const QPoint now = where ? QPoint(where->dst_x, where->dst_y) : QPoint(-1, -1);
        std::free(tree);
        std::free(where);
        const bool still = framed && now == at;
        at = now;
        return still;
    }));
    const std::uint32_t above = xserver().showColor(QRect(at + QPoint(200, 50), QSize(400, 100)), 0xffff00);  // partly
    xserver().showColor(QRect(at + QPoint(0, 350), QSize(200, 100)), 0xffffff);  // beside its frame
    OwnWindows own;
    own.setWindows({ours});
    X11FrameSource source(xserver().display(), &own);
    std::optional<QImage> frame = startOnFirstOutput(source);
    ASSERT_TRUE(frame.has_value());
    // The window above ours shows over it once it draws after the start (until then what it
    // holds there is unknown, and black).
    xcb_clear_area(c, 0, above, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    eventually([&] {
        const int seen = log_.count();
        tick();
        frame = log_.completeAfter(seen);
        return frame && QColor(frame->pixel(at + QPoint(250, 75))) == Qt::yellow;
    });
    xcb_destroy_window(c, ours);
    xcb_disconnect(c);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(QColor(frame->pixel(at + QPoint(100, 200))), QColor(Qt::black)) << "our window";
    EXPECT_EQ(QColor(frame->pixel(at + QPoint(100, -3))), QColor(Qt::black)) << "the manager's frame above it";
    EXPECT_EQ(QColor(frame->pixel(at + QPoint(250, 75))), QColor(Qt::yellow)) << "the window above ours";
    EXPECT_EQ(QColor(frame->pixel(at + QPoint(100, 400))), QColor(Qt::white)) << "a window beside ours";
}

// A window above ours covers it only where it shows pixels of its own: a shaped one (a ring)
// within its shape, one without a background (which leaves on the screen what was there) not
// at all, until it draws. Ours is black wherever it may show.
TEST_F(X11FrameSourceTest, OurWindowIsBlackUnderAShapedWindowAndUnderOneWithoutBackground)
{
    const QRect area(200, 100, 400, 300);
    const struct {
        const char* what;
        bool shaped;
        std::optional<std::uint32_t> background;
        int black;  // pixels of `area`
        int red;
    } cases[] = {
        {"a ring 10 pixels wide", true, 0xff0000, 380 * 280, 400 * 300 - 380 * 280},
        {"a window without background", false, std::nullopt, 400 * 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(xserver().reset().ok());
        xserver().showColor({0, 0, 1920, 1080}, 0xffffff);
        const std::uint32_t ours = xserver().showColor(area, 0x00ff00);
        OwnWindows own;
        own.setWindows({ours});
        X11FrameSource source(xserver().display(), &own);
        ASSERT_TRUE(startOnFirstOutput(source).has_value());

        Windows windows(xserver().display());
        const xcb_window_t above = windows.show(area, c.background);
        if (c.shaped)
            windows.ring(above, area.size(), 10);
        // Its arrival, then a frame asked for after everything about it came in.
        std::optional<QImage> frame;
        ASSERT_TRUE(eventually([&] {
            const int seen = log_.count();
            requestFrame();
            tick();
            frame = log_.completeAfter(seen);
            return frame && pixelsOf(*frame, area, Qt::black) == c.black && pixelsOf(*frame, area, Qt::red) == c.red;
        })) << "black " << (frame ? pixelsOf(*frame, area, Qt::black) : -1) << ", red "
            << (frame ? pixelsOf(*frame, area, Qt::red) : -1) << ", green "
            << (frame ? pixelsOf(*frame, area, QColor(0, 255, 0)) : -1);
        EXPECT_EQ(pixelsOf(*frame, area, QColor(0, 255, 0)), 0);
        stopStream();
    }
}

// Whatever lies over ours, there before the stream starts or coming after, with ours repainting
// all the while: no pixel of ours in any frame. An input-only window never covers ours; one that
// was there at the start covers it only within its shape and once it draws (until then, what it
// holds over ours is unknown and black); another program's window over ours shows once it draws.
// Windows there at the start are asked to draw again over ours, so an idle one (which draws only
// when the server asks) shows whole over ours within a few frames; a frozen one without a
// background never draws, and stays black there.
TEST_F(X11FrameSourceTest, NoPixelOfOursShowsThroughAnyWindowOverItWhenEverItCame)
{
    const QRect area(200, 0, 400, 300);  // ours, along the top of the screen
    const QSize eyeSize(200, 300);
    const QRegion eyes = QRegion(QRect(QPoint(0, 0), eyeSize), QRegion::Ellipse)
                         + QRegion(QRect(QPoint(eyeSize.width(), 0), eyeSize), QRegion::Ellipse);
    enum class Kind { inputOnly, opaque, ring, noBackground, eyes, terminal };
    // How the window's program draws: all the while, only when the server asks, or never again.
    enum class Client { repaints, idle, frozen };
    const struct {
        const char* what;
        Kind kind;
        QRect rect;
        bool beforeStart;
        Client client;
    } cases[] = {
        {"an input-only window mapped over ours after the start", Kind::inputOnly, area, false, Client::repaints},
        {"an input-only window over the whole screen before the start", Kind::inputOnly, {0, 0, 1920, 1080}, true,
         Client::repaints},
        {"a 1-pixel input-only strip along the top of the screen", Kind::inputOnly, {0, 0, 1920, 1}, true,
         Client::repaints},
        {"a ring 10 pixels wide before the start", Kind::ring, area, true, Client::repaints},
        {"a ring 10 pixels wide after the start", Kind::ring, area, false, Client::repaints},
        {"a window without background before the start", Kind::noBackground, area, true, Client::repaints},
        {"an opaque window partly over ours before the start", Kind::opaque, area.translated(100, 100), true,
         Client::repaints},
        // The server paints its background when asked; its program never draws (idle or frozen).
        {"an idle opaque window with a background over all of ours", Kind::opaque, area.adjusted(-50, 0, 50, 50),
         true, Client::idle},
        {"an idle window without background that drew once", Kind::noBackground, area.translated(100, 100), true,
         Client::idle},
        {"an idle ring 10 pixels wide with a background", Kind::ring, area, true, Client::idle},
        {"idle eyes: a shape without background", Kind::eyes, {area.topLeft(), QSize(400, 300)}, true, Client::idle},
        {"an idle terminal partly over ours", Kind::terminal, area.translated(100, 100), true, Client::idle},
        {"a frozen window without background", Kind::noBackground, area, true, Client::frozen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(xserver().reset().ok());
        xserver().showColor({0, 0, 1920, 1080}, 0xffffff);
        const std::uint32_t ours = xserver().showColor(area, 0x00ff00);
        Windows windows(xserver().display());
        std::unique_ptr<IdleClient> client;
        std::unique_ptr<IdleTerminal> terminal;
        // The window, and where it shows pixels of its own once it drew (root pixels).
        QRegion shows;
        const auto place = [&]() -> xcb_window_t {
            switch (c.kind) {
            case Kind::inputOnly:
                return windows.showInputOnly(c.rect);
            case Kind::terminal: {
                terminal = std::make_unique<IdleTerminal>(xserver(), c.rect.topLeft());
                EXPECT_TRUE(terminal->started());
                const auto shown = topmostAt(xserver().display(), c.rect.topLeft());
                EXPECT_TRUE(shown.has_value());
                shows = shown ? QRegion(shown->second) : QRegion();
                return shown ? shown->first : 0;
            }
            case Kind::eyes:
                client = std::make_unique<IdleClient>(xserver().display(), c.rect, eyes, true);
                shows = eyes.translated(c.rect.topLeft());
                return client->window();
            case Kind::noBackground:
                if (c.client != Client::repaints) {
                    client = std::make_unique<IdleClient>(xserver().display(), c.rect, std::nullopt,
                                                          c.client == Client::idle);
                    shows = c.client == Client::idle ? QRegion(c.rect) : QRegion();
                    return client->window();
                }
                return windows.show(c.rect, std::nullopt);  // repainting it draws nothing
            case Kind::opaque:
            case Kind::ring: {
                const xcb_window_t above = windows.show(c.rect, 0xff0000u);
                shows = c.rect;
                if (c.kind == Kind::ring) {
                    windows.ring(above, c.rect.size(), 10);
                    shows -= c.rect.adjusted(10, 10, -10, -10);
                }
                return above;
            }
            }
            return 0;
        };
        xcb_window_t above = c.beforeStart ? place() : 0;
        if (c.kind == Kind::terminal) {
            // Idle once it has drawn itself: its background over ours.
            ASSERT_TRUE(eventually([&] {
                return QColor(xserver().readRoot(QRect(c.rect.topLeft() + QPoint(50, 50), QSize(1, 1))).pixel(0, 0))
                       == Qt::red;
            }));
        }
        OwnWindows own;
        own.setWindows({ours});
        X11FrameSource source(xserver().display(), &own);
        const std::optional<QImage> first = startOnFirstOutput(source);
        ASSERT_TRUE(first.has_value());
        int showingOurs = pixelsOf(*first, area, QColor(0, 255, 0)) > 0 ? 1 : 0;
        if (!c.beforeStart)
            above = place();
        const int itsOwn = int(test::pixelsIn(shows & area));

        // Ours repaints; a window whose program repaints draws too. Frames until what is over
        // ours shows as it should (its own pixels, none black, none green), and a few more.
        std::optional<QImage> frame;
        int frames = 0;
        int settled = 0;
        const auto neitherBlackNorOurs = [&](const QImage& picture) {
            const int all = area.width() * area.height();
            return all - pixelsOf(picture, area, Qt::black) - pixelsOf(picture, area, QColor(0, 255, 0));
        };
        EXPECT_TRUE(eventually([&] {
            windows.repaint(ours);
            if (c.client == Client::repaints)
                windows.repaint(above);
            windows.sync();
            const int seen = log_.count();
            requestFrame();
            tick();
            if (!(frame = log_.completeAfter(seen)))
                return false;
            ++frames;
            showingOurs += pixelsOf(*frame, area, QColor(0, 255, 0)) > 0 ? 1 : 0;
            const bool done = neitherBlackNorOurs(*frame) == itsOwn
                              && pixelsOf(*frame, area, Qt::black) == area.width() * area.height() - itsOwn;
            settled = done ? settled + 1 : 0;
            return settled >= 5;
        })) << "black " << (frame ? pixelsOf(*frame, area, Qt::black) : -1) << ", its own "
            << (frame ? neitherBlackNorOurs(*frame) : -1) << " of " << itsOwn << ", ours "
            << (frame ? pixelsOf(*frame, area, QColor(0, 255, 0)) : -1);
        EXPECT_EQ(showingOurs, 0) << "of " << frames + 1 << " frames";
        stopStream();
    }
}

// Asking windows to draw again reaches a window's children (a frame holds the client's window),
// never clears an input-only one (which the server refuses), and a window gone by then costs an
// error event and nothing more.
TEST_F(X11FrameSourceTest, AskingToRedrawReachesChildrenSkipsInputOnlyOnesAndSurvivesGoneWindows)
{
    xcb_connection_t* c = xcb_connect(xserver().display().toLocal8Bit().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t frame = xcb_generate_id(c);
    const std::uint32_t frameValues[] = {0x0000ff, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, root, 100, 100, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, frameValues);
    const xcb_window_t inputOnly = xcb_generate_id(c);
    xcb_create_window(c, 0, inputOnly, frame, 0, 0, 150, 200, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    const xcb_window_t client = xcb_generate_id(c);
    const std::uint32_t clientValues[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, client, frame, 150, 0, 150, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, clientValues);
    xcb_map_subwindows(c, frame);
    xcb_map_window(c, frame);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto exposures = [&] {
        int count = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            count += (event->response_type & 0x7f) == XCB_EXPOSE ? 1 : 0;
            std::free(event);
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return exposures() > 0; }));  // its first showing

    Result<std::unique_ptr<x11::Connection>> opened = x11::Connection::open(xserver().display(), 0);
    ASSERT_TRUE(opened.ok());
    x11::Connection& asker = *opened.value();
    const xcb_window_t gone = 0x7ffffffe;
    x11::askToRedraw(asker, {{gone, QRect(0, 0, 10, 10)}, {frame, QRect(0, 0, 300, 200)}});
    asker.roundTrip();
    std::vector<int> errors;
    while (xcb_generic_event_t* event = xcb_poll_for_event(asker.get())) {
        if (event->response_type == 0)
            errors.push_back(reinterpret_cast<const xcb_generic_error_t*>(event)->error_code);
        std::free(event);
    }
    EXPECT_FALSE(asker.broken());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), XCB_MATCH), 0) << "an input-only window was cleared";
    EXPECT_GT(std::count(errors.begin(), errors.end(), XCB_WINDOW), 0);
    EXPECT_TRUE(eventually([&] { return exposures() > 0; })) << "the client's window inside was not asked";
    xcb_disconnect(c);
}

// A window of ours that moves all the while never shows, not even as a strip at an edge: each
// frame hides every place it was in up to the grab, and what it left until that is drawn over
// (over a window that has no background, nothing repaints it).
TEST_F(X11FrameSourceTest, AMovingWindowOfOursNeverShows)
{
    const struct {
        const char* below;
        bool repaints;
    } cases[] = {{"a window that repaints what ours uncovers", true}, {"a window without background", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        ASSERT_TRUE(xserver().reset().ok());
        xserver().showColor({0, 0, 1920, 1080}, 0xffffff);
        Windows windows(xserver().display());
        if (!c.repaints)
            windows.show({0, 0, 1920, 1080}, std::nullopt);
        const QRect start(100, 300, 300, 200);
        const std::uint32_t ours = xserver().showColor(start, 0x00ff00);
        OwnWindows own;
        own.setWindows({ours});
        X11FrameSource source(xserver().display(), &own);
        ASSERT_TRUE(startOnFirstOutput(source).has_value());

        std::atomic<bool> moving{true};
        std::thread mover([&] {
            Windows moves(xserver().display());
            for (int step = 0; moving; ++step) {
                moves.move(ours, start.topLeft() + QPoint((step * 10) % 1400, 0));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        int frames = 0;
        int showing = 0;
        for (int i = 0; i < 3000 && frames < 120; ++i) {
            const int seen = log_.count();
            tick();
            if (std::optional<QImage> frame = log_.completeAfter(seen)) {
                ++frames;
                showing += pixelsOf(*frame, QRect(0, 300, 1920, 200), QColor(0, 255, 0)) > 0 ? 1 : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        moving = false;
        mover.join();
        EXPECT_GE(frames, 30);
        EXPECT_EQ(showing, 0) << "of " << frames << " frames";
        stopStream();
    }
}

TEST_F(X11FrameSourceTest, CapturedScreenSurvivesEncodingAndDecoding)
{
    const QSize size(1920, 1080);
    const QImage shown = qm::testing::SyntheticScreen(size, qm::testing::SyntheticScreen::Motion::still).frame(0);
    xserver().showImage({0, 0}, shown);
    X11FrameSource source(xserver().display());
    std::optional<QImage> captured = startOnFirstOutput(source);
    ASSERT_TRUE(captured.has_value());
    ASSERT_EQ(*captured, shown);

    Result<std::unique_ptr<video::H264Encoder>> encoder = video::H264Encoder::create({size, 5'000'000, 30});
    ASSERT_TRUE(encoder.ok()) << encoder.error().text.toStdString();
    const std::optional<video::AccessUnit> unit = encoder.value()->encode(
        video::BgraView{captured->constBits(), int(captured->bytesPerLine()), size}, 0.0, true);
    ASSERT_TRUE(unit.has_value());
    qm::testing::H264TestDecoder decoder;
    const std::optional<QImage> decoded = decoder.decode(unit->sps, unit->pps, unit->payload);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GE(qm::testing::psnr(*decoded, xserver().readRoot(QRect(QPoint(0, 0), size))), 35.0);
}

TEST_F(X11FrameSourceTest, NamesEachDisplayByEdidThenOutputThenMonitor)
{
    X11FrameSource source(xserver().display());
    const std::uint32_t first = test::internAtom(xserver().display(), "DUMMY0");
    EXPECT_EQ(source.labels(), (std::vector<DisplayLabel>{{first, QStringLiteral("DUMMY0"), true}}));

    // A monitor that reports a product name in its EDID is called by it.
    ASSERT_TRUE(xserver().setEdid(1, test::edidBlock("Studio Wall")).ok());
    ASSERT_TRUE(xserver().enableOutput(1, {1280, 800}, {1920, 0}).ok());
    const std::uint32_t second = test::internAtom(xserver().display(), "DUMMY1");
    // A client monitor without an output has only its own name.
    ASSERT_TRUE(xserver().setFramebufferSize({1920 + 1280 + 800, 1080}).ok());
    ASSERT_TRUE(xserver().addMonitor("QMVIRTUAL", {3200, 0, 800, 600}).ok());
    const std::uint32_t virtualId = test::internAtom(xserver().display(), "QMVIRTUAL");
    // In the server's order, which puts client monitors before outputs turned on later.
    const auto named = [&] {
        std::map<std::uint32_t, std::pair<QString, bool>> byId;
        for (const DisplayLabel& label : source.labels())
            byId[label.id] = {label.name, label.primary};
        return byId;
    };
    using Names = std::map<std::uint32_t, std::pair<QString, bool>>;
    EXPECT_TRUE(eventually([&] {
        return named() == Names{{first, {"DUMMY0", true}}, {second, {"Studio Wall", false}}, {virtualId, {"QMVIRTUAL", false}}};
    }));

    // The name follows the EDID when the monitor changes it.
    ASSERT_TRUE(xserver().setEdid(1, {}).ok());
    EXPECT_TRUE(eventually([&] { return named()[second].first == QStringLiteral("DUMMY1"); }));
}
