/*
 * A graphics effect that redraws its source through the toolbarSquish distortion: each output
 * pixel takes a bilinear sample at the source point the shader names. When nothing would move
 * (Reduce Motion, progress at a whole number, or an empty size) the source is drawn untouched.
 * Setting progress or size repaints only when the value changes.
 */
#include "App/DesignSystem/Effects/ToolbarSquish.h"

#include "App/DesignSystem/Effects/Shaders.h"
#include "Platform/Appearance/Appearance.h"

#include <QPainter>

#include <cmath>

namespace qm {

namespace {

// Bilinear sample of a premultiplied image at a pixel position; clear outside it.
QRgb sample(const QImage& image, double x, double y)
{
    // Pixel centres sit at half-integers, so a position of 0.5 samples pixel 0 exactly.
    x -= 0.5;
    y -= 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    double channels[4] = {0, 0, 0, 0};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const int px = x0 + i, py = y0 + j;
            // Neighbours off the image add nothing, so samples near the edges fade towards clear.
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
                continue;
            const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(py))[px];
            channels[0] += w * qRed(p);
            channels[1] += w * qGreen(p);
            channels[2] += w * qBlue(p);
            channels[3] += w * qAlpha(p);
        }
    }
    return qRgba(qRound(channels[0]), qRound(channels[1]), qRound(channels[2]), qRound(channels[3]));
}

}  // namespace

ToolbarSquish::ToolbarSquish(QObject* parent) : QGraphicsEffect(parent) {}

void ToolbarSquish::setProgress(double progress)
{
    if (progress == progress_)
        return;
    progress_ = progress;
    update();
}

void ToolbarSquish::setSize(QSizeF size)
{
    if (size == size_)
        return;
    size_ = size;
    update();
}

bool ToolbarSquish::distorts() const
{
    // sin(πp) is zero at every whole progress, so a squish resting at 0 or 1 skips the per-pixel
    // work.
    return !Appearance::shared().reduceMotion() && std::abs(std::sin(M_PI * progress_)) > 1e-9 && !size_.isEmpty();
}

QImage ToolbarSquish::squish(const QImage& picture, QPointF origin, QSizeF size, double progress)
{
    // Premultiplied input lets sample average colour and alpha alike.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = source.devicePixelRatio();
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(ratio);
    for (int y = 0; y < source.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // The shader works in the item's logical coordinates, so the pixmap offset is added
            // before and subtracted after, then scaled back to pixels.
            const QPointF point = origin + QPointF((x + 0.5) / ratio, (y + 0.5) / ratio);
            const QPointF from = shaders::toolbarSquish(point, size, progress);
            line[x] = sample(source, (from.x() - origin.x()) * ratio, (from.y() - origin.y()) * ratio);
        }
    }
    return result;
}

void ToolbarSquish::draw(QPainter* painter)
{
    if (!distorts()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (picture.isNull())
        return;
    painter->drawImage(offset, squish(picture.toImage(), offset, size_, progress_));
}

}  // namespace qm
