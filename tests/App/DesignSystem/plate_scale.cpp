// A plate at the scale factor this program runs with (registered at 1 and at 2): its border lies
// inside its frame, its corners are cut, its fill and border have the token colours.

#include "App/DesignSystem/Components/Surfaces.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/DesignTest.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

const QColor backdrop(255, 0, 255);

void expectNear(QRgb actual, const QColor& expected, int tolerance, const char* what)
{
    EXPECT_NEAR(qRed(actual), expected.red(), tolerance) << what;
    EXPECT_NEAR(qGreen(actual), expected.green(), tolerance) << what;
    EXPECT_NEAR(qBlue(actual), expected.blue(), tolerance) << what;
}

TEST(PlateAtScale, BorderInsideTheFrameWithCutCornersInBothAppearances)
{
    const QString factor = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    SCOPED_TRACE(("QT_SCALE_FACTOR=" + factor).toStdString());
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        test::ScopedAppearance appearance(scheme);
        const ColorScheme resolved = Appearance::shared().scheme();

        QWidget host;
        test::paintBackground(host, backdrop);
        host.resize(236, 174);
        Plate* surface = plate(new QWidget, Radius::large);
        surface->setParent(&host);
        surface->setGeometry(20, 20, 196, 134);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

        const QImage image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int s = qRound(image.devicePixelRatio());
        ASSERT_EQ(s, factor.toInt());
        ASSERT_EQ(image.size(), QSize(236 * s, 174 * s));

        const QRect frame(20 * s, 20 * s, 196 * s, 134 * s);
        int outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!frame.contains(x, y) && image.pixel(x, y) != backdrop.rgb())
                    ++outside;
        EXPECT_EQ(outside, 0) << "the plate painted past its frame";

        const QColor surfaceColour = Cockpit::surface.resolve(resolved);
        const QColor edge = test::over(Cockpit::hairline.resolve(resolved), surfaceColour);
        expectNear(image.pixel(frame.center()), surfaceColour, 0, "fill");
        // The 1-point border covers the outermost point of the frame, and only that.
        for (int i = 0; i < s; ++i) {
            expectNear(image.pixel(frame.center().x(), frame.top() + i), edge, 2, "top border");
            expectNear(image.pixel(frame.center().x(), frame.bottom() - i), edge, 2, "bottom border");
            expectNear(image.pixel(frame.left() + i, frame.center().y()), edge, 2, "left border");
            expectNear(image.pixel(frame.right() - i, frame.center().y()), edge, 2, "right border");
        }
        expectNear(image.pixel(frame.center().x(), frame.top() + s), surfaceColour, 0, "inside the border");
        // 10-point corners: the frame's corner points show what lies behind.
        for (QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            EXPECT_EQ(image.pixel(corner), backdrop.rgb());
        // One point in along the diagonal lies outside a 10-point corner; four points in, inside.
        EXPECT_EQ(image.pixel(frame.left() + s, frame.top() + s), backdrop.rgb());
        EXPECT_NE(image.pixel(frame.left() + 4 * s, frame.top() + 4 * s), backdrop.rgb());
    }
}

}  // namespace
}  // namespace qm
