#include "App/Marks/DotRaster.h"
#include "App/Marks/MarkDrawing.h"
#include "App/Marks/StrokeRaster.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qm;

namespace {

StrokeLook look(double ratio)
{
    StrokeLook look;
    look.color = qRgb(0x8c, 0xb3, 0xf5);
    look.lineRadius = static_cast<float>(1.5 * ratio);
    look.shadowRadius = static_cast<float>(3.5 * ratio);
    look.shadowAlpha = 64;
    return look;
}

// Strokes of every kind: flat, steep, diagonal, a dot, a zig-zag of near-flat segments whose bands
// overlap, segments ending inside the picture.
std::vector<std::vector<QPointF>> strokes()
{
    std::vector<QPointF> zigZag;
    for (int i = 0; i < 30; ++i)
        zigZag.emplace_back(i % 2 == 0 ? 3.0 : 117.0, 2.0 + 2.0 * i);
    return {zigZag,
            {QPointF(10, 10), QPointF(100, 12)},
            {QPointF(20, 5), QPointF(22, 55)},
            {QPointF(5, 50), QPointF(60, 8), QPointF(110, 40)},
            {QPointF(70.3, 30.6)}};
}

QImage render(const std::vector<QPointF>& points, double ratio, int piece)
{
    StrokeRaster raster(look(ratio));
    if (points.size() == 1)
        raster.add(points[0] * ratio, points[0] * ratio);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        raster.add(points[i] * ratio, points[i + 1] * ratio);
    QImage image(QSize(120, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xdeadbeef);
    for (int y = 0; y < image.height(); y += piece)
        for (int x = 0; x < image.width(); x += piece)
            raster.render(image, QRect(x, y, piece, piece));
    return image;
}

// The same stroke through the painter: a wide black round line faded as a whole, the line over it.
QImage paintedByThePainter(const std::vector<QPointF>& points, double ratio)
{
    QImage image(QSize(120, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto line = [&](const QColor& ink, double width) {
        painter.setTransform(QTransform::fromScale(ratio, ratio));
        if (points.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(points[0], width / 2, width / 2);
            return;
        }
        painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    };
    line(Qt::black, 7);
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(image.rect(), QColor::fromRgbF(0, 0, 0, 0.25));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    line(QColor::fromRgb(look(1).color), 3);
    return image;
}

// How far apart two pictures are: the most any channel of a pixel differs, and the mean over the
// pixels either one draws on.
std::pair<int, double> apart(const QImage& ours, const QImage& painted)
{
    int worst = 0;
    double total = 0;
    double drawnOn = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = painted.pixel(x, y);
            const int most = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                       std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            worst = std::max(worst, most);
            total += most;
            drawnOn += std::max(qAlpha(a), qAlpha(b)) > 0 ? 1 : 0;
        }
    return {worst, total / std::max(1.0, drawnOn)};
}

}  // namespace

TEST(StrokeRaster, LooksAsThePainterDrawsARoundLineOverItsShadow)
{
    // Anti-aliasing by distance differs from the painter's by area at the edges only: a pixel
    // apart by a fraction of its coverage at most, and alike on the whole. (Not the zig-zag:
    // where a line turns right back, the painter's outline fills past the line along it.)
    const auto all = strokes();
    for (const double ratio : {1.0, 1.25, 2.0}) {
        for (auto it = all.begin() + 1; it != all.end(); ++it) {
            const auto& points = *it;
            const auto [worst, mean] = apart(render(points, ratio, 4096), paintedByThePainter(points, ratio));
            EXPECT_LE(worst, 96) << "ratio " << ratio << ", " << points.size() << " points";
            EXPECT_LE(mean, 8) << "ratio " << ratio << ", " << points.size() << " points";
        }
    }
}

TEST(DotRaster, LooksAsThePainterDrawsADotWithItsRimAndShadowRings)
{
    for (const double ratio : {1.0, 1.25, 2.0}) {
        const QPointF centre(40.3, 30.6);
        const QColor color = QColor::fromRgb(look(1).color);
        QImage painted(QSize(80, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            QPainter painter(&painted);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(ratio, ratio);
            painter.setPen(Qt::NoPen);
            for (int i = 3; i >= 1; --i) {
                painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45 / 4));
                painter.drawEllipse(centre, 8.0 + i, 8.0 + i);
            }
            painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2));
            painter.setBrush(color);
            painter.drawEllipse(centre, 8.0, 8.0);
        }
        DotLook dot;
        dot.color = color.rgb();
        dot.radius = static_cast<float>(8 * ratio);
        dot.rimWidth = static_cast<float>(2 * ratio);
        dot.rimAlpha = 235;
        dot.rings = 3;
        dot.ringStep = static_cast<float>(ratio);
        dot.ringAlpha = 29;
        QImage ours(painted.size(), QImage::Format_ARGB32_Premultiplied);
        ours.fill(0xdeadbeef);
        renderDot(ours, ours.rect(), centre * ratio, dot);
        const auto [worst, mean] = apart(ours, painted);
        EXPECT_LE(worst, 96) << "ratio " << ratio;
        EXPECT_LE(mean, 8) << "ratio " << ratio;
        // Drawn in pieces, the same pixels.
        QImage pieces(painted.size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pieces.height(); y += 4)
            for (int x = 0; x < pieces.width(); x += 4)
                renderDot(pieces, QRect(x, y, 4, 4), centre * ratio, dot);
        EXPECT_EQ(pieces, ours) << "ratio " << ratio;
    }
}

TEST(StrokeRaster, AnAreaDrawnInPiecesOfAnySizeGetsTheSamePixels)
{
    for (const double ratio : {1.0, 1.25, 2.0}) {
        for (const auto& points : strokes()) {
            const QImage whole = render(points, ratio, 4096);
            for (const int piece : {1, 3, 4, 16})
                EXPECT_EQ(render(points, ratio, piece), whole) << "ratio " << ratio << " piece " << piece;
        }
    }
}

TEST(MarkDrawing, LayingAnImageOverGivesThePaintersOwnPixels)
{
    // Images are laid over one another straight into their pixels: every pixel must be the one
    // the painter's own drawing of the image gives, clear, opaque and in between, in both modes
    // a picture is put together with, and for clear pixels too.
    std::uint32_t seed = 7;
    const auto random = [&](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const auto picture = [&] {
        QImage image(67, 53, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const std::uint32_t kind = random(4);
                const std::uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : random(256);
                image.setPixel(x, y, qRgba(int(random(alpha + 1)), int(random(alpha + 1)), int(random(alpha + 1)), int(alpha)));
            }
        return image;
    };
    const QImage over = picture();
    const QImage under = picture();
    const std::vector<QRect> areas{QRect(0, 0, 67, 1), QRect(3, 5, 20, 17), QRect(40, 30, 27, 23), QRect(1, 40, 1, 13)};
    for (const auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Source}) {
        for (const bool clear : {false, true}) {
            QImage painted = under.copy();
            {
                QPainter painter(&painted);
                painter.setCompositionMode(mode);
                for (const QRect& area : areas) {
                    if (clear)
                        painter.fillRect(area, Qt::transparent);
                    else
                        painter.drawImage(area.topLeft(), over, area);
                }
            }
            QImage laid = under.copy();
            {
                QPainter painter(&laid);
                painter.setCompositionMode(mode);
                layOver(painter, areas, clear ? QImage() : over);
            }
            EXPECT_EQ(laid, painted) << "mode " << mode << " clear " << clear;
        }
    }
}
