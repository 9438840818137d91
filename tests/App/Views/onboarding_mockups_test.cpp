// The onboarding's illustrations: their proportions, and colours taken only from the tokens.

#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/OnboardingMockups.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::ScopedAppearance;

// `widget` drawn at `size` on an opaque background.
QImage drawn(QWidget& widget, QSize size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

// Equal but for rounding in the blend.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The length of the run of pixels of `colour` in row `y` that starts at or after `x`.
int runLength(const QImage& image, int y, int x, QRgb colour)
{
    while (x < image.width() && !near(image.pixel(x, y), colour))
        ++x;
    int length = 0;
    while (x < image.width() && near(image.pixel(x, y), colour)) {
        ++length;
        ++x;
    }
    return length;
}

QRgb over(const DynamicColor& top, const DynamicColor& bottom, ColorScheme scheme)
{
    return test::over(top.resolve(scheme), bottom.resolve(scheme)).rgb();
}

TEST(OnboardingMockups, AMiniWindowSixtyWideHasBarsOf27And18)
{
    ScopedAppearance light("light");
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        mockup::paintMiniWindow(painter, QRectF(10, 10, 60, 42), Cockpit::accent);
    }
    // The bars' middle rows, away from their rounded ends' antialiasing.
    const QRgb first = over(Cockpit::accent.opacity(0.85), Cockpit::surface, ColorScheme::light);
    const QRgb second = over(Cockpit::accent.opacity(0.5), Cockpit::surface, ColorScheme::light);
    EXPECT_NEAR(runLength(image, 10 + 8 + 2, 18, first), 27, 2);
    EXPECT_NEAR(runLength(image, 10 + 16 + 2, 18, second), 18, 2);
    // The window's fill is the surface.
    EXPECT_TRUE(near(image.pixel(60, 45), Cockpit::surface.resolve(ColorScheme::light).rgb()));
}

TEST(OnboardingMockups, TheExtraScreenOverhangsTheWindowBy14And10AndIsDrawnAboveIt)
{
    const ExtendMockup::Parts parts = ExtendMockup::parts(QSizeF(300, 96));
    EXPECT_EQ(parts.frame.size(), QSizeF(74, 52));
    EXPECT_EQ(parts.window.center(), parts.frame.center());
    EXPECT_EQ(parts.extra.size(), QSizeF(30, 22));
    EXPECT_EQ(parts.extra.right() - parts.window.right(), 14);
    EXPECT_EQ(parts.extra.bottom() - parts.window.bottom(), 10);
    EXPECT_EQ(parts.extra.right() - parts.frame.right(), 7);
    EXPECT_EQ(parts.extra.bottom() - parts.frame.bottom(), 5);

    ScopedAppearance light("light");
    ExtendMockup extend;
    const QImage image = drawn(extend, {300, 96});
    // Where the two overlap, the extra screen's colour shows.
    const QPoint overlap = QPointF(parts.extra.left() + 4, parts.extra.top() + 4).toPoint();
    EXPECT_TRUE(near(image.pixel(overlap), over(Cockpit::notice.opacity(0.9), Cockpit::surface, ColorScheme::light)));
}

TEST(OnboardingMockups, ThePhoneIs26By40AndTheRowIsCentred)
{
    ScopedAppearance light("light");
    ShareMockup share;
    const QImage image = drawn(share, {300, 96});
    // Window 60, dots 18, phone 26, 8 apart: 120 wide, centred from 90; the phone from 184 to
    // 210 and from 28 to 68, with a 2-point border inside its edge.
    const QRgb border = over(Cockpit::ink.opacity(0.8), Cockpit::surface, ColorScheme::light);
    EXPECT_TRUE(near(image.pixel(185, 48), border));
    EXPECT_TRUE(near(image.pixel(208, 48), border));
    EXPECT_EQ(image.pixel(211, 48), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(182, 48), qRgb(0, 0, 0));
    EXPECT_TRUE(near(image.pixel(197, 29), border));
    EXPECT_TRUE(near(image.pixel(197, 66), border));
    EXPECT_EQ(image.pixel(197, 26), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(197, 69), qRgb(0, 0, 0));
}

TEST(OnboardingMockups, LightAndDarkDifferOnlyThroughTheTokens)
{
    struct Probe {
        QPoint at;
        std::function<QRgb(ColorScheme)> expected;
    };
    // ShareMockup at 300 x 96: window at (90, 27), phone at (184, 28).
    const std::vector<Probe> probes{
        {{140, 57}, [](ColorScheme s) { return Cockpit::surface.resolve(s).rgb(); }},
        {{108, 37}, [](ColorScheme s) { return over(Cockpit::accent.opacity(0.85), Cockpit::surface, s); }},
        {{185, 48}, [](ColorScheme s) { return over(Cockpit::ink.opacity(0.8), Cockpit::surface, s); }},
    };
    QImage pictures[2];
    int index = 0;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ScopedAppearance appearance(scheme == ColorScheme::light ? "light" : "dark");
        ShareMockup share;
        pictures[index] = drawn(share, {300, 96});
        for (const Probe& probe : probes)
            EXPECT_TRUE(near(pictures[index].pixel(probe.at), probe.expected(scheme))) << probe.at.x() << "," << probe.at.y();
        ++index;
    }
    // Same shapes: a pixel is background in one exactly where it is in the other.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(pictures[0].pixel(x, y) == qRgb(0, 0, 0), pictures[1].pixel(x, y) == qRgb(0, 0, 0)) << x << "," << y;
}

}  // namespace
}  // namespace qm
