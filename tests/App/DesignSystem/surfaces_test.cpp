// Corner radii, continuous corners and the floating material.

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/DesignTest.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

TEST(Radius, EveryCaseHasItsValue)
{
    EXPECT_EQ(points(Radius::small), 4);
    EXPECT_EQ(points(Radius::medium), 6);
    EXPECT_EQ(points(Radius::large), 10);
    EXPECT_EQ(points(Radius::extraLarge), 16);
}

// The top edge of `path` at x: the smallest y inside it (searched from the top).
double topEdgeAt(const QPainterPath& path, double x)
{
    double outside = -1, inside = path.boundingRect().center().y();
    for (int i = 0; i < 40; ++i) {
        const double mid = (outside + inside) / 2;
        (path.contains(QPointF(x, mid)) ? inside : outside) = mid;
    }
    return inside;
}

TEST(ContinuousCorners, TheCornerEasesInFromOnePointSixRadiiAndMeetsTheCircleAtTheDiagonal)
{
    const QRectF frame(0, 0, 196, 134);
    const QPainterPath path = continuousRoundedRect(frame, 10);
    EXPECT_EQ(path.boundingRect(), frame);
    EXPECT_NEAR(topEdgeAt(path, 17), 0, 1e-6);   // straight edge beyond 16 points
    EXPECT_GT(topEdgeAt(path, 10), 0.05);        // a circular corner would already be straight here
    EXPECT_LT(topEdgeAt(path, 10), 0.3);
    const double diagonal = 10 - 10 / std::sqrt(2.0);  // the arc keeps the circle's 45° point
    EXPECT_NEAR(topEdgeAt(path, diagonal), diagonal, 0.05);
    // Every corner is the same shape, mirrored.
    for (QPointF probe : {QPointF(6, 1.2), QPointF(2.5, 4)}) {
        EXPECT_EQ(path.contains(probe), path.contains(QPointF(196 - probe.x(), probe.y())));
        EXPECT_EQ(path.contains(probe), path.contains(QPointF(probe.x(), 134 - probe.y())));
        EXPECT_EQ(path.contains(probe), path.contains(QPointF(196 - probe.x(), 134 - probe.y())));
    }
}

TEST(ContinuousCorners, ASmallShapeBecomesACapsuleAndAnEmptyOneIsEmpty)
{
    const QPainterPath capsule = continuousRoundedRect(QRectF(0, 0, 80, 20), 50);
    EXPECT_EQ(capsule.boundingRect(), QRectF(0, 0, 80, 20));
    EXPECT_TRUE(capsule.contains(QPointF(10, 10)));
    EXPECT_FALSE(capsule.contains(QPointF(1, 1)));
    EXPECT_NEAR(topEdgeAt(capsule, 10), 0, 1e-3);  // a half circle: the top is reached at x = r
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 10).isEmpty());
    EXPECT_EQ(continuousRoundedRect(QRectF(0, 0, 30, 30), 0).boundingRect(), QRectF(0, 0, 30, 30));
    const QPainterPath border = innerBorderPath(QRectF(0, 0, 100, 40), 10, 1);
    EXPECT_EQ(border.boundingRect(), QRectF(0.5, 0.5, 99, 39));
}

TEST(FloatingMaterial, BlursThePictureBehindItAndShowsTheFillAloneWithout)
{
    test::ScopedAppearance appearance("dark");

    QWidget host;
    test::paintBackground(host, QColor(0, 0, 255));
    host.resize(200, 120);
    FloatingMaterial* material = floatingMaterial(new QWidget, Radius::medium);
    material->setParent(&host);
    material->setGeometry(40, 30, 120, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QColor fill = FloatingMaterial::fill().resolve(ColorScheme::dark);
    QImage image = host.grab().toImage();
    const QColor plain = image.pixelColor(100, 60);
    const QColor expected = test::over(fill, QColor(0, 0, 255));
    EXPECT_NEAR(plain.red(), expected.red(), 2);
    EXPECT_NEAR(plain.blue(), expected.blue(), 2);

    // Hard black and white stripes 2 pixels wide come out as a smooth grey.
    QImage stripes(200, 120, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 120; ++y)
            stripes.setPixel(x, y, (x / 2) % 2 ? 0xFFFFFFFF : 0xFF000000);
    material->setBackdrop(stripes, QRectF(0, 0, 200, 120));
    image = host.grab().toImage();
    int lowest = 255, highest = 0;
    for (int x = 70; x < 130; ++x) {
        const int grey = qGreen(image.pixel(x, 60));
        lowest = std::min(lowest, grey);
        highest = std::max(highest, grey);
    }
    EXPECT_LT(highest - lowest, 12);
    const QColor blurredMid = test::over(fill, QColor(128, 128, 128));
    EXPECT_NEAR(qGreen(image.pixel(100, 60)), blurredMid.green(), 20);
    // Outside the material the host is untouched.
    EXPECT_EQ(image.pixel(10, 10) & 0xFFFFFF, 0x0000FFu);

    material->clearBackdrop();
    image = host.grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 60), plain);
}

}  // namespace
}  // namespace qm
