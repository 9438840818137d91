// The preview of a display: the capture size, the newest complete frame on the GUI thread,
// streams that end with the preview (also while still starting), and the window's marks.

#include "App/DisplayPreview/DisplayPreview.h"
#include "App/DisplayPreview/PreviewWindow.h"
#include "App/Marks/MarkStore.h"
#include "App/QuillimarchApp/PreviewWindows.h"
#include "fixtures/FakeFrameSource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace qm;
using qm::testing::FakeFrameSource;

namespace {

constexpr std::uint32_t kMain = 7;
constexpr std::uint32_t kDesk = 9;

// The fake's small pictures are scaled up, which may move a channel by a step or two.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

QImage filled(QColor color)
{
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(color);
    return picture;
}

class DisplayPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_.setDisplays({{kMain, QRect(0, 0, 1920, 1080)}, {kDesk, QRect(1920, 0, 1280, 800)}});
    }
    // Lets the queue run, then the GUI thread take what it handed over.
    static void settle(DisplayPreview& preview)
    {
        preview.drain();
        QCoreApplication::processEvents();
    }

    ManualClock clock_;
    FakeFrameSource source_{clock_};
};

}  // namespace

TEST(DisplayPreviewSize, AtMost960WideTruncatedToWholePixels)
{
    struct Case {
        QSize display;
        QSize captured;
    };
    const Case cases[] = {
        {{3840, 2160}, {960, 540}}, {{1920, 1080}, {960, 540}}, {{1512, 982}, {960, 623}},
        {{1470, 956}, {959, 624}},  // 960 / 1470 x 1470 lands just below 960
        {{960, 600}, {960, 600}},   {{800, 600}, {800, 600}},   {{0, 600}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayPreview::captureSize(c.display), c.captured) << c.display.width() << "x" << c.display.height();
}

TEST_F(DisplayPreviewTest, ShowsCompleteFramesScaledAndKeepsThePictureThroughIdleAndIncompleteOnes)
{
    DisplayPreview preview(source_, clock_);
    QSignalSpy changed(&preview, &video::PictureSource::changed);
    preview.start(kDesk);
    preview.drain();
    ASSERT_EQ(source_.liveStreams(), 1);
    EXPECT_EQ(source_.lastSettings().display, kDesk);
    EXPECT_EQ(source_.lastSettings().framesPerSecond, 30);
    EXPECT_TRUE(source_.lastSettings().showsCursor);
    EXPECT_TRUE(preview.picture().isNull());  // black until the first complete frame

    source_.setPicture(filled(Qt::red));
    source_.deliver(FrameStatus::complete);
    settle(preview);
    ASSERT_EQ(preview.picture().size(), QSize(960, 600));
    EXPECT_TRUE(near(preview.picture().pixelColor(480, 300), Qt::red));
    EXPECT_EQ(qAlpha(preview.picture().pixel(0, 0)), 255);

    source_.setPicture(filled(Qt::blue));
    source_.deliver(FrameStatus::idle);
    source_.deliver(FrameStatus::incomplete);
    settle(preview);
    EXPECT_TRUE(near(preview.picture().pixelColor(480, 300), Qt::red));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DisplayPreviewTest, OnlyTheNewestFrameWaitsForTheGuiThread)
{
    DisplayPreview preview(source_, clock_);
    QSignalSpy changed(&preview, &video::PictureSource::changed);
    preview.start(kMain);
    preview.drain();
    for (QColor color : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        source_.setPicture(filled(color));
        source_.deliver(FrameStatus::complete);
    }
    settle(preview);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(near(preview.picture().pixelColor(10, 10), Qt::blue));
}

TEST_F(DisplayPreviewTest, NothingStartsWithoutTheDisplayOrAListOrAStream)
{
    {
        DisplayPreview preview(source_, clock_);
        preview.start(42);  // not listed
        preview.drain();
        EXPECT_EQ(source_.startCount(), 0);
    }
    {
        source_.failStarts(1, Error{"X11", 1, "no"});
        DisplayPreview preview(source_, clock_);
        preview.start(kMain);
        settle(preview);
        EXPECT_EQ(source_.startCount(), 1);
        EXPECT_EQ(source_.liveStreams(), 0);
        EXPECT_TRUE(preview.picture().isNull());
    }
    {
        source_.failDisplayList(Error{"X11", 2, "not allowed"});
        DisplayPreview preview(source_, clock_);
        preview.start(kMain);
        preview.drain();
        EXPECT_EQ(source_.startCount(), 1);
    }
}

TEST_F(DisplayPreviewTest, StoppedWhileTheStreamIsStartingLeavesNoStream)
{
    DisplayPreview preview(source_, clock_);
    source_.holdStarts(true);
    preview.start(kMain);
    while (source_.waitingStarts() == 0)
        QTest::qWait(1);  // the queue is inside the source's start
    preview.stop();
    source_.holdStarts(false);
    preview.drain();
    EXPECT_EQ(source_.startCount(), 1);
    EXPECT_EQ(source_.liveStreams(), 0);
    EXPECT_FALSE(source_.deliver(FrameStatus::complete));
}

TEST_F(DisplayPreviewTest, TheStreamEndsWithThePreview)
{
    auto preview = std::make_unique<DisplayPreview>(source_, clock_);
    preview->start(kMain);
    preview->drain();
    ASSERT_EQ(source_.liveStreams(), 1);
    source_.deliver(FrameStatus::complete);  // on its way while the preview goes
    preview.reset();
    EXPECT_EQ(source_.liveStreams(), 0);
    QCoreApplication::processEvents();  // a hand-over posted before the end finds nobody
}

// The window ------------------------------------------------------------------------------------

TEST(PreviewMarksRect, TheDisplayAspectFittedAndCentred)
{
    struct Case {
        QSizeF view;
        QSizeF display;
        std::optional<QRectF> rect;
    };
    const Case cases[] = {
        {{480, 280}, {1920, 1080}, QRectF(0, 5, 480, 270)},       // taller: centred vertically
        {{600, 270}, {1920, 1080}, QRectF(60, 0, 480, 270)},      // wider: equal bands left and right
        {{960, 540}, {1920, 1080}, QRectF(0, 0, 960, 540)},
        {{0, 280}, {1920, 1080}, std::nullopt},
        {{480, 280}, {0, 1080}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewWindow::marksRect(c.view, c.display), c.rect) << c.view.width() << "x" << c.view.height();
}

namespace {

class PreviewWindowTest : public DisplayPreviewTest {
protected:
    MarkStore store_;
};

}  // namespace

TEST_F(PreviewWindowTest, StartsWhenShownAndLeavesNoStreamWhenClosed)
{
    auto window = std::make_unique<PreviewWindow>(kMain, source_, store_, clock_);
    window->preview().drain();
    EXPECT_EQ(source_.startCount(), 0);
    window->resize(480, 280);
    window->show();
    window->preview().drain();
    EXPECT_EQ(source_.liveStreams(), 1);
    window->hide();
    window->show();  // shown again: still the one stream
    window->preview().drain();
    EXPECT_EQ(source_.startCount(), 1);
    window.reset();
    EXPECT_EQ(source_.liveStreams(), 0);
}

TEST_F(PreviewWindowTest, ClosedBeforeItsStartRanLeavesNoStream)
{
    source_.holdStarts(true);
    auto window = std::make_unique<PreviewWindow>(kMain, source_, store_, clock_);
    window->show();
    while (source_.waitingStarts() == 0)
        QTest::qWait(1);
    // The window goes while its stream is being opened; the source lets the start finish only
    // once the end is under way.
    std::atomic<bool> closing = false;
    std::thread release([&] {
        while (!closing)
            std::this_thread::yield();
        source_.holdStarts(false);
    });
    closing = true;
    window.reset();
    release.join();
    EXPECT_EQ(source_.startCount(), 1);
    EXPECT_EQ(source_.liveStreams(), 0);
}

TEST_F(PreviewWindowTest, EachWindowShowsOnlyItsDisplaysMarksInThePicturesRectangle)
{
    PreviewWindow main(kMain, source_, store_, clock_);
    PreviewWindow desk(kDesk, source_, store_, clock_);
    for (PreviewWindow* w : {&main, &desk}) {
        w->resize(600, 270);
        w->show();
    }
    store_.board(kMain)->apply(0, Packet::Mark::draw, 0.5, 0.5);
    store_.board(kMain)->apply(0, Packet::Mark::draw, 0.6, 0.5);
    store_.board(kDesk)->apply(1, Packet::Mark::point, 0.0, 0.0);
    store_.bump();

    EXPECT_EQ(main.overlay().marks().strokeCount(), 1u);
    EXPECT_EQ(main.overlay().marks().pointerCount(), 1u);
    EXPECT_EQ(desk.overlay().marks().strokeCount(), 0u);
    EXPECT_EQ(desk.overlay().marks().pointerCount(), 1u);

    // The desk's pointer at its picture's top left: the fitted 1280x800 picture in 600x270 is
    // 432 wide, so the top left lies 84 in from the left, at the top (bottom-left coordinates).
    QImage shown(desk.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    QPainter painter(&shown);
    painter.translate(0, shown.height());
    painter.scale(1, -1);
    desk.overlay().paint(painter, QSizeF(desk.size()));
    painter.end();
    EXPECT_GT(qAlpha(shown.pixel(84, 0)), 0);
    EXPECT_EQ(qAlpha(shown.pixel(20, 0)), 0);

    // A mark on neither display changes neither.
    store_.board(42)->apply(2, Packet::Mark::point, 0.5, 0.5);
    store_.bump();
    EXPECT_EQ(main.overlay().marks().pointerCount(), 1u);
    EXPECT_EQ(desk.overlay().marks().pointerCount(), 1u);
}

TEST_F(PreviewWindowTest, MarksWithoutAnAreaOrADisplayDrawNothingAndDoNotFail)
{
    PreviewWindow window(kMain, source_, store_, clock_);
    window.videoView().resize(0, 0);  // a layer without an area
    store_.board(kMain)->apply(0, Packet::Mark::point, 0.5, 0.5);
    store_.bump();
    EXPECT_EQ(window.overlay().marks().pointerCount(), 0u);

    window.resize(480, 280);
    window.show();
    EXPECT_EQ(window.overlay().marks().pointerCount(), 1u);
    source_.removeDisplay(kMain);  // gone: the overlay keeps what it last drew
    store_.clear(kMain);
    EXPECT_EQ(window.overlay().marks().pointerCount(), 1u);
}

TEST_F(PreviewWindowTest, OpeningADisplayTwiceGivesOneFloatingWindowAndOneCapture)
{
    PreviewWindows registry;
    registry.setContentFactory([&](std::optional<std::uint32_t> display, QWidget* window) -> QWidget* {
        return display ? new PreviewWindow(*display, source_, store_, clock_, window) : nullptr;
    });
    QWidget* first = registry.open(kDesk);
    QWidget* again = registry.open(kDesk);
    EXPECT_EQ(first, again);
    EXPECT_EQ(registry.count(), 1u);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    auto* content = first->findChild<PreviewWindow*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->displayID(), kDesk);
    content->preview().drain();
    EXPECT_EQ(source_.startCount(), 1);
    EXPECT_EQ(source_.liveStreams(), 1);

    QWidget* other = registry.open(kMain);  // another display: a window and a capture of its own
    EXPECT_NE(other, first);
    other->findChild<PreviewWindow*>()->preview().drain();
    EXPECT_EQ(source_.liveStreams(), 2);

    first->close();  // deleted on close, and its capture with it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry.count(), 1u);
    EXPECT_EQ(source_.liveStreams(), 1);
    registry.closeAll();
    EXPECT_EQ(source_.liveStreams(), 0);
}

TEST(PreviewMarksOverlay, ABoardThatArrivesAtOncePaintsOnABudgetAndAsksForMorePaintsUntilDone)
{
    // Eight strokes that cross the picture again and again, sent at once: the host's window must
    // not draw them all in one paint. Each paint spends about a paint's budget, asks for the next
    // while work waits (past the budget by a few small batches at most: each cell here lies under
    // dozens of segments), and the settled picture is the one an unbudgeted paint gives.
    MarkBoard board;
    for (int slot = 0; slot < 8; ++slot)
        for (int i = 0; i < 1500; ++i)
            board.apply(std::uint8_t(slot), Packet::Mark::draw, 0.5 + 0.48 * std::sin(i * 0.9 + slot),
                        0.5 + 0.48 * std::sin(i * 0.57 + 2 * slot));
    const QSize size(960, 540);
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    MarksOverlay overlay;
    overlay.sync(board, rect);
    QSignalSpy changed(&overlay, &VideoOverlay::changed);
    const auto paint = [&](const auto& paintInto) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(0, size.height());
        painter.scale(1, -1);
        paintInto(painter);
        return image;
    };
    const auto paintOverlay = [&] { return paint([&](QPainter& p) { overlay.paint(p, QSizeF(size)); }); };

    paintOverlay();
    EXPECT_FALSE(overlay.marks().settled());
    EXPECT_LE(overlay.marks().spent(), 4 * MarkLayer::paintBudget);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1) << "no paint was asked for while work waits";
    int paints = 1;
    for (; paints < 5000 && !overlay.marks().settled(); ++paints) {
        const int asked = changed.count();
        paintOverlay();
        EXPECT_LE(overlay.marks().spent(), 4 * MarkLayer::paintBudget);
        QCoreApplication::processEvents();
        ASSERT_EQ(changed.count(), asked + (overlay.marks().settled() ? 0 : 1));
    }
    ASSERT_TRUE(overlay.marks().settled());
    EXPECT_GT(paints, 2);

    MarkLayer atOnce;
    atOnce.sync(board, rect, true);
    EXPECT_EQ(paintOverlay(), paint([&](QPainter& p) { atOnce.paint(p, QSizeF(size)); }));
}
