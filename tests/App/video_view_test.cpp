/*
 * Drives a VideoView inside a parent widget with synthetic Qt mouse and wheel events and checks
 * what reaches its onMark, onInput and onScroll callbacks under each ViewerTool, as well as
 * resizing and painting. Harness owns the parent, a still picture and a square overlay, records
 * each callback as a text line, and tracks whether presses, drags and releases were accepted and
 * how many wheel events were left unaccepted. Case tables list events and the expected lines. The
 * y axis is flipped from Qt's top-left origin to the view's bottom-left one, so in the 100-high
 * view Qt's y 20 becomes 80.
 */
#include "App/VideoView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qm;
using Mark = Packet::Mark;

namespace {

// Returns its image field as is; it stays a null QImage unless a test sets one.
class StillPicture final : public video::PictureSource {
public:
    QImage image;
    QImage picture() const override { return image; }
};

// Draws a 10 x 10 square whose bottom left corner is at `corner`, in the view's upward axes.
class SquareOverlay final : public VideoOverlay {
public:
    QPointF corner{10, 10};
    void paint(QPainter& painter, QSizeF) const override { painter.fillRect(QRectF(corner, QSizeF(10, 10)), Qt::green); }
};


// One record serves every kind of event; the two deltas are used only by wheel events.
struct Event {
    enum Kind { press, drag, release, move, wheel } kind;
    Qt::MouseButton button = Qt::NoButton;
    QPoint at;                // Qt's coordinates: origin top left
    QPoint pixelDelta;
    QPoint angleDelta;
};

// Each helper fills in its own kind: a drag always holds the left button, and wheel events always
// land at (50, 50).
Event press(Qt::MouseButton b, QPoint at) { return {Event::press, b, at, {}, {}}; }
Event drag(QPoint at) { return {Event::drag, Qt::LeftButton, at, {}, {}}; }
Event release(Qt::MouseButton b, QPoint at) { return {Event::release, b, at, {}, {}}; }
Event move(QPoint at) { return {Event::move, Qt::NoButton, at, {}, {}}; }
Event wheelPixels(QPoint pixels) { return {Event::wheel, Qt::NoButton, QPoint(50, 50), pixels, QPoint()}; }
Event wheelAngle(QPoint angle) { return {Event::wheel, Qt::NoButton, QPoint(50, 50), QPoint(), angle}; }

// Gives the word used in the expected lines, with "?" for any value outside the four listed.
std::string name(Mark m)
{
    switch (m) {
    case Mark::point: return "point";
    case Mark::draw: return "draw";
    case Mark::lift: return "lift";
    case Mark::clear: return "clear";
    }
    return "?";
}

struct Harness {
    QWidget parent;
    StillPicture picture;
    SquareOverlay overlay;
    VideoView* view = nullptr;
    std::vector<std::string> calls;
    int resizes = 0;
    QSizeF boundsAtResize;
    // Starts true and turns false once any press, drag or release is left unaccepted; free moves
    // are not counted.
    bool mouseSwallowed = true;
    int wheelsPassedOn = 0;  // ignored, so that Qt hands them to the enclosing widget

    Harness()
    {
        parent.resize(200, 100);
        // The resize callback records a count and the picture's bounds at that moment; showing the
        // parent can already resize the view, so tests compare against a count taken beforehand.
        view = new VideoView(&picture, &overlay, [this] { ++resizes; boundsAtResize = picture.bounds(); }, &parent);
        view->setGeometry(0, 0, 200, 100);
        parent.show();
        view->onMark = [this](QPointF p, Mark m) { calls.push_back("mark " + point(p) + " " + name(m)); };
        view->onInput = [this](QPointF p, std::uint8_t b) { calls.push_back("input " + point(p) + " " + std::to_string(b)); };
        view->onScroll = [this](std::int64_t dx, std::int64_t dy) {
            calls.push_back("scroll " + std::to_string(dx) + "," + std::to_string(dy));
        };
    }

    // Truncates each coordinate to an int, so expected lines show whole pixels.
    static std::string point(QPointF p) { return std::to_string(int(p.x())) + "," + std::to_string(int(p.y())); }

    // Each event is marked unaccepted before it is sent, so isAccepted afterwards shows whether
    // the view took it.
    void send(const Event& e)
    {
        Qt::MouseButtons held;
        switch (e.kind) {
        case Event::wheel: {
            QWheelEvent wheel(QPointF(e.at), QPointF(view->mapToGlobal(e.at)), e.pixelDelta, e.angleDelta, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setAccepted(false);
            QApplication::sendEvent(view, &wheel);
            wheelsPassedOn += wheel.isAccepted() ? 0 : 1;
            return;
        }
        case Event::press: held = e.button; break;
        case Event::drag: held = Qt::LeftButton; break;
        case Event::release:
        case Event::move: held = Qt::NoButton; break;
        }
        const QEvent::Type type = e.kind == Event::press     ? QEvent::MouseButtonPress
                                  : e.kind == Event::release ? QEvent::MouseButtonRelease
                                                             : QEvent::MouseMove;
        // Drags and moves report NoButton as the event's button, while a drag still lists the left
        // button as held; a release lists nothing as held.
        QMouseEvent mouse(type, QPointF(e.at), QPointF(e.at), QPointF(view->mapToGlobal(e.at)),
                          e.kind == Event::drag || e.kind == Event::move ? Qt::NoButton : e.button, held,
                          Qt::NoModifier);
        mouse.setAccepted(false);
        QApplication::sendEvent(view, &mouse);
        if (e.kind != Event::move)
            mouseSwallowed = mouseSwallowed && mouse.isAccepted();
    }
};

struct Case {
    const char* name;
    ViewerTool tool;
    std::vector<Event> events;
    std::vector<std::string> expected;
    int wheelsPassedOn = 0;
};

}  // namespace

TEST(VideoView, TurnsEventsIntoTheToolsCallbacksInBottomLeftCoordinates)
{
    // In control mode the input byte reads 2 for a right press, 1 while the left button is down
    // and 0 on release. Angle deltas scale by 40/120, so 120 gives 40 and 9 gives 3, and a
    // non-zero pixel delta wins over the angle, so (1, 1) with (120, 120) gives 1,1.
    const Case cases[] = {
        {"watch calls nothing; scrolls reach the enclosing view", ViewerTool::watch(),
         {press(Qt::LeftButton, {10, 20}), drag({20, 20}), release(Qt::LeftButton, {20, 20}),
          press(Qt::RightButton, {5, 5}), release(Qt::RightButton, {5, 5}), wheelAngle({0, 120})},
         {},
         1},
        {"draw: press, two drags, release", ViewerTool::mark(Mark::draw),
         {press(Qt::LeftButton, {10, 20}), drag({20, 20}), drag({30, 25}), release(Qt::LeftButton, {30, 25})},
         {"mark 10,80 draw", "mark 20,80 draw", "mark 30,75 draw", "mark 30,75 lift"}},
        {"draw: a right click marks nothing", ViewerTool::mark(Mark::draw),
         {press(Qt::RightButton, {40, 10}), release(Qt::RightButton, {40, 10})},
         {}},
        {"draw: a right click in the middle of a stroke neither marks nor ends it", ViewerTool::mark(Mark::draw),
         {press(Qt::LeftButton, {10, 20}), press(Qt::RightButton, {40, 10}), drag({20, 20}),
          release(Qt::RightButton, {40, 10}), drag({30, 25}), release(Qt::LeftButton, {30, 25})},
         {"mark 10,80 draw", "mark 20,80 draw", "mark 30,75 draw", "mark 30,75 lift"}},
        {"point: a right click marks nothing, a left click a point and a lift", ViewerTool::mark(Mark::point),
         {press(Qt::RightButton, {40, 10}), release(Qt::RightButton, {41, 11}), press(Qt::LeftButton, {1, 99}),
          release(Qt::LeftButton, {1, 99})},
         {"mark 1,1 point", "mark 1,1 lift"}},
        {"marks ignore the free pointer and scrolls", ViewerTool::mark(Mark::point),
         {move({10, 10}), wheelAngle({0, -120})},
         {},
         1},
        {"control: right click, left drag, free pointer ignored", ViewerTool::control(),
         {press(Qt::RightButton, {10, 10}), release(Qt::RightButton, {10, 10}), move({50, 50}),
          press(Qt::LeftButton, {0, 0}), drag({5, 0}), drag({6, 1}), release(Qt::LeftButton, {6, 1})},
         {"input 10,90 2", "input 10,90 0", "input 0,100 1", "input 5,100 1", "input 6,99 1", "input 6,99 0"}},
        {"control: scrolls in pixels, angle x 40/120, pixels first", ViewerTool::control(),
         {wheelAngle({0, 120}), wheelAngle({-120, 0}), wheelAngle({9, -9}), wheelPixels({3, -7}),
          {Event::wheel, Qt::NoButton, {50, 50}, {1, 1}, {120, 120}}},
         {"scroll 0,40", "scroll -40,0", "scroll 3,-3", "scroll 3,-7", "scroll 1,1"}},
        {"control: steps below a pixel send nothing and add up, each axis and way on its own", ViewerTool::control(),
         {wheelAngle({0, 2}), wheelAngle({0, 2}), wheelAngle({0, 2}), wheelAngle({-1, 0}), wheelAngle({-2, -6}),
          wheelAngle({4, 0}), wheelAngle({0, 1})},
         // y: 2/3, 4/3 (1 out, 1/3 left), 1 (1 out); x: -1/3, -1 (out), then 4/3 (1 out, 1/3 left).
         {"scroll 0,1", "scroll 0,1", "scroll -1,-2", "scroll 1,0"}},
    };
    // A fresh Harness for each case keeps the recorded lines and leftover scroll fractions from
    // carrying over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.view->setTool(c.tool);
        for (const Event& e : c.events)
            h.send(e);
        EXPECT_EQ(h.calls, c.expected);
        EXPECT_TRUE(h.mouseSwallowed);
        EXPECT_EQ(h.wheelsPassedOn, c.wheelsPassedOn);
    }
}

// Mouse events are accepted even with no callbacks, but without a scroll callback the wheel event
// is left for the enclosing widget.
TEST(VideoView, SwallowsMouseEventsEvenWithoutCallbacks)
{
    for (ViewerTool tool : {ViewerTool::mark(Mark::draw), ViewerTool::control()}) {
        Harness h;
        h.view->onMark = nullptr;
        h.view->onInput = nullptr;
        h.view->onScroll = nullptr;
        h.view->setTool(tool);
        h.send(press(Qt::LeftButton, {1, 1}));
        h.send(release(Qt::RightButton, {1, 1}));
        h.send(wheelAngle({0, 120}));
        EXPECT_TRUE(h.mouseSwallowed);
        EXPECT_EQ(h.wheelsPassedOn, 1);  // no scroll callback: the wheel goes on
    }
}

TEST(VideoView, ToolsCompareByKindAndMark)
{
    EXPECT_EQ(ViewerTool::mark(Mark::draw), ViewerTool::mark(Mark::draw));
    EXPECT_NE(ViewerTool::mark(Mark::draw), ViewerTool::mark(Mark::point));
    EXPECT_NE(ViewerTool::watch(), ViewerTool::control());
    EXPECT_EQ(ViewerTool::watch(), ViewerTool::watch());
}

// The callback reads the picture's bounds, so finding the new size there shows the bounds were set
// before the owner was told.
TEST(VideoView, ResizingGivesThePictureItsBoundsBeforeTellingTheOwner)
{
    Harness h;
    const int before = h.resizes;
    h.view->resize(300, 120);
    EXPECT_EQ(h.resizes, before + 1);
    EXPECT_EQ(h.boundsAtResize, QSizeF(300, 120));
}

// The 50 x 50 picture fits the 200 x 100 view as a 100 x 100 square centred on x 50 to 150. The
// overlay square spans x 60 to 70 and 10 to 20 up from the bottom, which is Qt's y 80 to 90, so
// (65, 85) is green while (65, 15) shows the red picture.
TEST(VideoView, PaintsThePictureFittedAndTheOverlayAboveItFromTheBottomLeft)
{
    Harness h;
    h.picture.image = QImage(50, 50, QImage::Format_RGB32);
    h.picture.image.fill(Qt::red);
    h.overlay.corner = QPointF(60, 10);  // over the picture's bottom left part
    const QImage shot = h.view->grab().toImage();

    EXPECT_EQ(QColor(shot.pixel(20, 50)), QColor(Qt::black));  // letterbox: the picture is 100 wide, centred
    EXPECT_EQ(QColor(shot.pixel(100, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(149, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(151, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(65, 100 - 15)), QColor(Qt::green));  // y counted from the bottom
    EXPECT_EQ(QColor(shot.pixel(65, 15)), QColor(Qt::red));
}
