// The animated effects, their still forms under Reduce Motion, and the spring.

#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Effects/CockpitAurora.h"
#include "App/DesignSystem/Effects/SearchingSignal.h"
#include "App/DesignSystem/Effects/Shaders.h"
#include "App/DesignSystem/Effects/Spring.h"
#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/DesignSystem/Effects/ToolbarSquish.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

// --- spring ---------------------------------------------------------------------------------

struct SpringRun {
    double peak;         // furthest past the target, as a fraction of the distance
    // Stays -1 when the spring has not settled within 10 seconds.
    double settledAfter; // seconds until settled
};

// Starts a spring at 0, retargets it to 1 and advances it in fixed steps for up to 10 seconds.
// peak keeps the furthest value past 1 and starts at 0, so a spring that never passes the target
// reports 0. The run stops at the first step where settle() returns true.
SpringRun runSpring(double response, double damping, double step)
{
    Spring spring(response, damping, 0);
    spring.retarget(1);
    SpringRun run{0, -1};
    for (double t = step; t < 10; t += step) {
        spring.advance(step);
        run.peak = std::max(run.peak, spring.value() - 1);
        if (spring.settle()) {
            run.settledAfter = t;
            break;
        }
    }
    return run;
}

TEST(Spring, OvershootsByTheDampedAmountAndSettles)
{
    // Peak overshoot of an underdamped spring: exp(-ζπ / sqrt(1 - ζ²)).
    for (double damping : {0.5, 0.7, 0.85}) {
        SCOPED_TRACE(damping);
        const SpringRun run = runSpring(0.3, damping, 1.0 / 600);
        // For damping 0.5: 0.5π / sqrt(0.75) ≈ 1.814 and exp(-1.814) ≈ 0.163, so the peak must
        // land within 0.003 of 16.3 percent.
        EXPECT_NEAR(run.peak, std::exp(-damping * M_PI / std::sqrt(1 - damping * damping)), 0.003);
        EXPECT_GT(run.settledAfter, 0.2);
        EXPECT_LT(run.settledAfter, 2.0);
    }
    // Critical and over-damped springs must never pass the target by more than 1e-9.
    for (double damping : {1.0, 1.6}) {
        const SpringRun run = runSpring(0.3, damping, 1.0 / 600);
        EXPECT_LE(run.peak, 1e-9) << "damping " << damping << " overshot";
        EXPECT_GT(run.settledAfter, 0);
    }
}

TEST(Spring, IsExactWhateverTheStepAndKeepsItsVelocityWhenRetargeted)
{
    // One spring takes a hundred 1 ms steps and the other a single 0.1 s step; both must end at
    // the same value and velocity within 1e-6.
    Spring fine(0.4, 0.8), coarse(0.4, 0.8);
    fine.retarget(100);
    coarse.retarget(100);
    for (int i = 0; i < 100; ++i)
        fine.advance(0.001);
    coarse.advance(0.1);
    EXPECT_NEAR(fine.value(), coarse.value(), 1e-6);
    EXPECT_NEAR(fine.velocity(), coarse.velocity(), 1e-6);

    const double velocity = fine.velocity();
    ASSERT_GT(velocity, 0);
    fine.retarget(0);  // turn back mid-flight: it keeps moving forward for a moment
    // Retargeting leaves the velocity exactly as it was.
    EXPECT_EQ(fine.velocity(), velocity);
    const double before = fine.value();
    fine.advance(0.005);
    EXPECT_GT(fine.value(), before);

    // A response of 0 reaches the target, 8, in one advance.
    Spring instant(0, 1, 3);
    instant.retarget(8);
    instant.advance(0.016);
    EXPECT_EQ(instant.value(), 8);
}

TEST(SpringAnimation, FramesFollowTheClockAndStopOnceSettled)
{
    ManualClock clock;
    std::vector<double> values;
    // The callback records every value the animation reports. With a ManualClock, frames come only
    // as the test advances the clock by frameInterval.
    SpringAnimation animation(0.2, 0.85, 0, [&](double v) { values.push_back(v); }, clock);
    animation.animateTo(1);
    EXPECT_TRUE(animation.isRunning());
    // The loop runs at most 200 frames and ends early once the animation stops.
    for (int i = 0; i < 200 && animation.isRunning(); ++i)
        clock.advance(SpringAnimation::frameInterval);
    EXPECT_FALSE(animation.isRunning());
    ASSERT_GT(values.size(), 10u);
    // Once settled, the last value is exactly 1, and nothing is left waiting on the clock.
    EXPECT_EQ(values.back(), 1);
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 1);  // 0.85 overshoots a little
    EXPECT_EQ(clock.pending(), 0);
    // jumpTo reports the new value at once without starting the animation.
    animation.jumpTo(0.25);
    EXPECT_EQ(values.back(), 0.25);
    EXPECT_FALSE(animation.isRunning());
}

// --- squish ---------------------------------------------------------------------------------

TEST(ToolbarSquish, IdentityAtBothEndsAndNeverMoreThanSixPoints)
{
    // The grid runs past every edge of a 260 by 58 bar, and the progress values go below 0 and
    // above 1.
    const QSizeF size(260, 58);
    double largest = 0;
    for (double progress : {-0.15, -0.02, 0.0, 0.1, 0.5, 0.9, 1.0, 1.04, 1.2}) {
        for (double x = -20; x <= 300; x += 7.5) {
            for (double y = -10; y <= 70; y += 3.5) {
                const QPointF from = shaders::toolbarSquish({x, y}, size, progress);
                const double dx = std::abs(from.x() - x), dy = std::abs(from.y() - y);
                // Neither axis may move a point by more than 6 points, at any progress.
                ASSERT_LE(dx, 6 + 1e-9);
                ASSERT_LE(dy, 6 + 1e-9);
                largest = std::max({largest, dx, dy});
                // At progress exactly 0 and exactly 1, every point stays where it is.
                if (progress == 0.0 || progress == 1.0) {
                    ASSERT_NEAR(dx, 0, 1e-9);
                    ASSERT_NEAR(dy, 0, 1e-9);
                }
            }
        }
    }
    EXPECT_GT(largest, 4);  // it does squish in the middle
}

QImage checkerboard(QSize size, qreal ratio)
{
    // The image has size × ratio device pixels with 5-pixel squares in two colours; setting the
    // ratio keeps its logical size at size.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ((x / 5 + y / 5) % 2) ? 0xFFE5484D : 0xFF18191A);
    image.setDevicePixelRatio(ratio);
    return image;
}

TEST(ToolbarSquish, LeavesThePictureUnchangedAtZeroAndOneAndMovesItBetween)
{
    for (qreal ratio : {1.0, 2.0}) {
        const QImage picture = checkerboard(QSize(120, 40), ratio);
        // At 0 and 1 the result must equal the picture, at 1x and 2x alike; at 0.5 it must differ.
        EXPECT_EQ(ToolbarSquish::squish(picture, {0, 0}, {120, 40}, 0), picture);
        EXPECT_EQ(ToolbarSquish::squish(picture, {0, 0}, {120, 40}, 1), picture);
        EXPECT_NE(ToolbarSquish::squish(picture, {0, 0}, {120, 40}, 0.5), picture);
    }
}

// The widget's own drawing on a clear image, without a window background.
QImage paintedAlone(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Starting from transparency and rendering with DrawChildren but not DrawWindowBackground
    // leaves only the widget's own painting. Converting to unpremultiplied ARGB32 makes the pixels
    // comparable.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

class Tile : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(QPoint(0, 0), checkerboard(size(), 1)); }
};

TEST(ToolbarSquish, UnderReduceMotionTheWidgetIsNotDistortedAtAnyProgress)
{
    Tile tile;
    tile.resize(120, 40);
    const QImage plain = paintedAlone(tile);
    auto* effect = new ToolbarSquish;
    // The effect is sized to match the tile, 120 by 40.
    effect->setSize({120, 40});
    tile.setGraphicsEffect(effect);
    {
        // While Reduce Motion is on, the effect reports no distortion at any progress, even
        // mid-way, and the tile renders exactly as it does without the effect.
        test::ScopedAppearance still("light", "1");
        for (double progress : {0.0, 0.3, 0.5, 1.1}) {
            effect->setProgress(progress);
            EXPECT_FALSE(effect->distorts());
            EXPECT_EQ(paintedAlone(tile), plain) << progress;
        }
    }
    // The first scope has already ended and reset the environment before motion is turned back on
    // here.
    test::ScopedAppearance moving("light", "0");
    effect->setProgress(0.5);
    EXPECT_TRUE(effect->distorts());
    EXPECT_NE(paintedAlone(tile), plain);
    // At progress 1 there is nothing to distort.
    effect->setProgress(1);
    EXPECT_FALSE(effect->distorts());
}

// --- searching signal -----------------------------------------------------------------------

int countPixels(const QImage& image, const std::function<bool(QRgb)>& wanted)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += wanted(image.pixel(x, y));
    return count;
}

TEST(SearchingSignal, Side34IsA34PointLitCircleAndUnderReduceMotionASmallSpinner)
{
    ManualClock clock;
    {
        test::ScopedAppearance moving("dark", "0");
        SearchingSignal signal(34, nullptr, clock);
        // With motion on, the signal asks for its full 34-point side.
        EXPECT_EQ(signal.sizeHint(), QSize(34, 34));
        signal.resize(signal.sizeHint());
        const QImage image = paintedAlone(signal);
        const QRgb soft = Cockpit::inkSoft.resolve(ColorScheme::dark).rgb();
        // The corner lies outside the circle. The centre carries inkSoft with alpha above 200, and
        // a point 3 below the top is still lit.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);                   // outside the circle
        EXPECT_EQ(image.pixel(17, 17) & 0xFFFFFF, soft & 0xFFFFFF);  // its colour inside
        EXPECT_GT(qAlpha(image.pixel(17, 17)), 200);                 // the lit centre
        EXPECT_GT(qAlpha(image.pixel(17, 3)), 0);
        // It is the drawing function's output.
        const QImage reference = SearchingSignal::renderSignal(34, 0, 1).convertToFormat(QImage::Format_ARGB32);
        // The widget's pixel at (17, 8) must match renderSignal's within 1.
        EXPECT_NEAR(qAlpha(image.pixel(17, 8)), qAlpha(reference.pixel(17, 8)), 1);
        EXPECT_NEAR(qRed(image.pixel(17, 8)), qRed(reference.pixel(17, 8)), 1);
    }
    test::ScopedAppearance still("dark", "1");
    SearchingSignal signal(34, nullptr, clock);
    EXPECT_EQ(signal.sizeHint(), QSize(SearchingSignal::spinnerSide, SearchingSignal::spinnerSide));
    signal.resize(34, 34);  // even when given more room: no circle, the spinner in the middle
    const QImage image = paintedAlone(signal);
    EXPECT_EQ(qAlpha(image.pixel(17, 17)), 0);  // a spinner's centre is empty
    // Every painted pixel must lie in the 16 by 16 square at (9, 9), which is centred since (34 -
    // 16) / 2 = 9, and more than 20 pixels are painted.
    EXPECT_EQ(countPixels(image, [](QRgb p) { return qAlpha(p) > 0; }),
              countPixels(image.copy(9, 9, 16, 16), [](QRgb p) { return qAlpha(p) > 0; }));
    EXPECT_GT(countPixels(image, [](QRgb p) { return qAlpha(p) > 0; }), 20);
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    // Counts paint events and lets every event through.
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(SearchingSignal, AnimatesOnlyWhileVisible)
{
    test::ScopedAppearance moving("light", "0");
    ManualClock clock;
    QWidget window;
    window.resize(80, 80);
    auto* signal = new SearchingSignal(34, &window, clock);
    PaintCounter counter;
    signal->installEventFilter(&counter);
    EXPECT_EQ(clock.pending(), 0);  // nothing scheduled before it is shown
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Processing events lets the first paint happen before the count is taken.
    QCoreApplication::processEvents();
    const int shown = counter.paints;
    // Advancing the clock by 0.1 s must bring at least one more paint.
    clock.advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, shown);

    window.hide();
    QCoreApplication::processEvents();
    // Hiding leaves nothing scheduled, and a further second brings no paint.
    EXPECT_EQ(clock.pending(), 0);
    const int hidden = counter.paints;
    clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, hidden);
}

// --- aurora ---------------------------------------------------------------------------------

std::unique_ptr<CockpitAurora> shownAurora(ManualClock& clock, QSize size)
{
    // Each aurora is a top-level window, owned by the returned pointer and exposed before use.
    auto aurora = std::make_unique<CockpitAurora>(nullptr, clock);
    aurora->resize(size);
    aurora->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(aurora.get()));
    return aurora;
}

TEST(CockpitAurora, UnderReduceMotionAStillAccentGlowIn1000By600)
{
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        test::ScopedAppearance still(scheme, "1");
        const ColorScheme resolved = Appearance::shared().scheme();
        ManualClock clock;
        const auto aurora = shownAurora(clock, {1000, 600});
        EXPECT_FALSE(aurora->isAnimating());
        const QImage image = aurora->grab().toImage();
        const QColor canvas = Cockpit::canvas.resolve(resolved);
        // The glow's centre is the accent at 16 percent opacity in dark or 8 percent in light,
        // composited over the canvas.
        const double opacity = resolved == ColorScheme::dark ? 0.16 : 0.08;
        const QColor centre = test::over(Cockpit::accent.opacity(opacity).resolve(resolved), canvas);
        const QColor atCentre = image.pixelColor(500, 192);
        EXPECT_NEAR(atCentre.red(), centre.red(), 2);
        EXPECT_NEAR(atCentre.green(), centre.green(), 2);
        EXPECT_NEAR(atCentre.blue(), centre.blue(), 2);
        // Half-way out the glow is weaker; beyond 600 points it is gone.
        const int halfWay = std::abs(image.pixelColor(800, 192).green() - canvas.green());
        EXPECT_LT(halfWay, std::abs(atCentre.green() - canvas.green()));
        EXPECT_GT(halfWay, 0);
        // (0, 599) is sqrt(500² + 407²) ≈ 645 points from (500, 192), beyond the 600-point reach,
        // so it shows the bare canvas.
        EXPECT_EQ(image.pixelColor(0, 599), canvas);  // 600+ points from the centre
    }
}

TEST(CockpitAurora, LightIsThePlainCanvasAndDarkIsTheEffectsOutput)
{
    ManualClock clock;
    {
        test::ScopedAppearance light("light", "0");
        const auto aurora = shownAurora(clock, {400, 300});
        // In light the aurora does not animate, and every pixel is the plain canvas.
        EXPECT_FALSE(aurora->isAnimating());
        const QImage image = aurora->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb canvas = Cockpit::canvas.resolve(ColorScheme::light).rgb();
        EXPECT_EQ(countPixels(image, [canvas](QRgb p) { return p != canvas; }), 0);
    }
    test::ScopedAppearance dark("dark", "0");
    // 304 is a multiple of 8, so renderAurora's 50 by 38 image covers the area in whole 8 by 8
    // blocks: 400 / 8 = 50 and 304 / 8 = 38.
    const auto aurora = shownAurora(clock, {400, 304});
    EXPECT_TRUE(aurora->isAnimating());
    const QImage image = aurora->grab().toImage();
    const QImage reference = CockpitAurora::renderAurora(QSizeF(400, 304), 0);
    ASSERT_EQ(reference.size(), QSize(50, 38));
    // The centre of a reduced pixel shows that pixel's value.
    for (QPoint cell : {QPoint(25, 12), QPoint(10, 30), QPoint(40, 5)}) {
        // Cell (25, 12) is sampled at (204, 100), the middle of its block, and compared within 3
        // on red and green.
        const QColor shown = image.pixelColor(cell * 8 + QPoint(4, 4));
        const QColor expected = reference.pixelColor(cell);
        EXPECT_NEAR(shown.red(), expected.red(), 3);
        EXPECT_NEAR(shown.green(), expected.green(), 3);
    }
    // The glow lifts the canvas towards the accent.
    EXPECT_GT(reference.pixelColor(25, 12).red(), Cockpit::canvas.resolve(ColorScheme::dark).red() + 10);
    aurora->hide();
    // Hiding stops the animation.
    EXPECT_FALSE(aurora->isAnimating());
}

}  // namespace
}  // namespace qm
