// ScreenCapture over the real X11 frame source on the test X server: what a monitor shows
// comes out as decodable video, a still screen answers a keyframe request, and a monitor that
// goes away is reported once.

#include "App/Packet/Packet.h"
#include "App/ScreenCapture/ScreenCapture.h"
#include "Platform/Async/MainThread.h"
#include "Platform/Screen/X11FrameSource.h"

#include "fixtures/H264TestDecoder.h"
#include "fixtures/SyntheticScreen.h"
#include "fixtures/TestXServer.h"
#include "fixtures/XAtom.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

using namespace qm;

namespace {

Collect loggingOn()
{
    Collect collect;
    collect.log = true;
    return collect;
}

const QRect kMonitor(1920, 0, 1280, 800);

// Decodes frames in order; the last picture that came out.
std::optional<QImage> decodeAll(qm::testing::H264TestDecoder& decoder, const std::vector<Packet::Decoded>& frames)
{
    std::optional<QImage> picture;
    for (const auto& frame : frames)
        if (auto decoded = decoder.decode(frame.sps.value_or(QByteArray()), frame.pps.value_or(QByteArray()), frame.payload))
            picture = decoded;
    return picture;
}

class ScreenCaptureX11Test : public test::XServerTest {
protected:
    void SetUp() override
    {
        XServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(xserver().enableOutput(1, kMonitor.size(), kMonitor.topLeft()).ok());
        source = std::make_unique<X11FrameSource>(xserver().display());
        display = test::internAtom(xserver().display(), "DUMMY1");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!source->bounds(display) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(source->bounds(display).has_value());
        capture = ScreenCapture::create(*source, clock, diagnostics);
        capture->setOnPacket([this](const QByteArray& blob) {
            auto frame = Packet::decode(blob);
            ASSERT_TRUE(frame.has_value());
            std::lock_guard guard(lock);
            packets.push_back(*frame);
        });
    }

    void TearDown() override
    {
        if (capture)
            QCoro::waitFor(capture->stop());
        capture.reset();
    }

    // Resizes the captured monitor and waits until the display list shows it.
    void resizeMonitor(QSize size)
    {
        ASSERT_TRUE(xserver().enableOutput(1, size, kMonitor.topLeft()).ok());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (source->bounds(display).value_or(QRect()).size() != size && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(source->bounds(display).value_or(QRect()).size(), size);
    }

    void tick(int periods)
    {
        for (int i = 0; i < periods; ++i) {
            clock.advance(1.0 / 30);
            capture->drain();
        }
    }

    // Ticks the stream's pace until `count` packets have come (DAMAGE reaches the stream's
    // connection a moment after the drawing), within a generous limit.
    std::vector<Packet::Decoded> packetsAfterTicks(std::size_t count)
    {
        for (int i = 0; i < 600; ++i) {
            {
                std::lock_guard guard(lock);
                if (packets.size() >= count)
                    break;
            }
            clock.advance(1.0 / 30);
            capture->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard guard(lock);
        return std::exchange(packets, {});
    }

    ManualClock clock;
    Diagnostics diagnostics{loggingOn(), clock};
    std::unique_ptr<X11FrameSource> source;
    std::uint32_t display = 0;
    std::shared_ptr<ScreenCapture> capture;
    std::mutex lock;  // guards `packets`
    std::vector<Packet::Decoded> packets;
};

}  // namespace

TEST_F(ScreenCaptureX11Test, AMonitorBecomesVideoAndAStillScreenAnswersAKeyframeRequest)
{
    const QImage shown =
        qm::testing::SyntheticScreen(kMonitor.size(), qm::testing::SyntheticScreen::Motion::still).frame(0);
    xserver().showImage(kMonitor.topLeft(), shown);
    xserver().sync();
    const Result<void> started = QCoro::waitFor(capture->start(display, 1920, 5'000'000));
    ASSERT_TRUE(started.ok()) << started.error().text.toStdString();

    auto first = packetsAfterTicks(1);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(first.front().keyframe);
    qm::testing::H264TestDecoder decoder;
    std::optional<QImage> picture;
    for (const auto& frame : first)
        picture = decoder.decode(frame.sps.value_or(QByteArray()), frame.pps.value_or(QByteArray()), frame.payload);
    ASSERT_TRUE(picture.has_value());
    EXPECT_GE(qm::testing::psnr(*picture, xserver().readRoot(kMonitor)), 35.0);

    // Nothing changes on screen: after the first drawing has settled (its DAMAGE may bring one
    // more frame), nothing is sent until a viewer asks for a keyframe.
    tick(30);
    packetsAfterTicks(0);
    tick(10);
    EXPECT_TRUE(packetsAfterTicks(0).empty());
    capture->requestKeyframe();
    const auto answer = packetsAfterTicks(1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].keyframe);
    EXPECT_TRUE(answer[0].recovery);
    picture = decoder.decode(answer[0].sps.value_or(QByteArray()), answer[0].pps.value_or(QByteArray()),
                             answer[0].payload);
    ASSERT_TRUE(picture.has_value());
    EXPECT_GE(qm::testing::psnr(*picture, xserver().readRoot(kMonitor)), 35.0);
}

TEST_F(ScreenCaptureX11Test, AMonitorThatGoesAwayIsReportedOnce)
{
    int gone = 0;
    capture->setOnDisplayGone([&] { ++gone; });
    ASSERT_TRUE(QCoro::waitFor(capture->start(display, 1920, 5'000'000)).ok());
    ASSERT_FALSE(packetsAfterTicks(1).empty());

    ASSERT_TRUE(xserver().disableOutput(1).ok());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source->bounds(display) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int s = 0; s < 20; ++s) {
        clock.advance(1.0);
        capture->drain();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(gone, 1);
    diagnostics.tick();
    int said = 0;
    for (const auto& event : diagnostics.events())
        said += event.detail == QStringLiteral("that screen no longer exists; giving up on it");
    EXPECT_EQ(said, 1);
}

TEST_F(ScreenCaptureX11Test, DrawingOnAStillScreenIsSentEvenRightAfterAKeyframe)
{
    // A full-HD screen of text: its keyframes are large for 5 Mbit/s.
    const QRect screen(kMonitor.topLeft(), QSize(1920, 1080));
    resizeMonitor(screen.size());
    xserver().showImage(screen.topLeft(),
                        qm::testing::SyntheticScreen(screen.size(), qm::testing::SyntheticScreen::Motion::still).frame(0));
    ASSERT_TRUE(QCoro::waitFor(capture->start(display, 1920, 5'000'000)).ok());
    ASSERT_FALSE(packetsAfterTicks(1).empty());
    tick(30);
    packetsAfterTicks(0);
    // A second keyframe soon after the first leaves the encoder's rate control short, so it may
    // skip the next frame; that frame's picture must still go out although the screen then
    // stays still.
    capture->requestKeyframe();
    ASSERT_EQ(packetsAfterTicks(1).size(), 1u);
    xserver().showColor(QRect(kMonitor.topLeft() + QPoint(500, 400), QSize(60, 40)), 0x00ff00);
    const auto after = packetsAfterTicks(1);
    ASSERT_FALSE(after.empty());
    tick(30);
    packetsAfterTicks(0);
    // The last picture sent shows the drawing: decode everything in order from the keyframe.
    capture->requestKeyframe();
    const auto last = packetsAfterTicks(1);
    ASSERT_FALSE(last.empty());
    qm::testing::H264TestDecoder decoder;
    const std::optional<QImage> picture = decodeAll(decoder, last);
    ASSERT_TRUE(picture.has_value());
    EXPECT_GE(qm::testing::psnr(*picture, xserver().readRoot(screen)), 35.0);
}

TEST_F(ScreenCaptureX11Test, AWideMonitorIsScaledDownAndKeepsItsOutputSizeWhenResized)
{
    const QRect wide(kMonitor.topLeft(), QSize(2560, 1440));
    resizeMonitor(wide.size());
    // Large soft shapes, so that the encoder's scaling and Qt's give nearly the same picture.
    QImage soft(wide.size(), QImage::Format_RGB32);
    for (int y = 0; y < soft.height(); ++y)
        for (int x = 0; x < soft.width(); ++x)
            soft.setPixel(x, y, qRgb(x * 255 / soft.width(), y * 255 / soft.height(), x < 800 && y < 600 ? 200 : 40));
    xserver().showImage(wide.topLeft(), soft);
    ASSERT_TRUE(QCoro::waitFor(capture->start(display, 1920, 5'000'000)).ok());

    const auto first = packetsAfterTicks(1);
    ASSERT_FALSE(first.empty());
    qm::testing::H264TestDecoder decoder;
    std::optional<QImage> picture = decodeAll(decoder, first);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->size(), QSize(1920, 1080));
    EXPECT_GE(qm::testing::psnr(*picture, xserver().readRoot(wide).scaled(1920, 1080, Qt::IgnoreAspectRatio,
                                                                            Qt::SmoothTransformation)),
              35.0);

    // The monitor shrinks: its frames keep the size fixed at start.
    resizeMonitor({1280, 720});
    tick(3);
    decodeAll(decoder, packetsAfterTicks(0));
    xserver().showColor(QRect(wide.topLeft() + QPoint(100, 100), QSize(300, 200)), 0x00ff00);
    const auto after = packetsAfterTicks(1);
    ASSERT_FALSE(after.empty());
    picture = decodeAll(decoder, after);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(1920, 1080));
}
