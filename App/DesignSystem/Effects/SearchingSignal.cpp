/*
 * Shows either a per-pixel shaded circle or, under Reduce Motion, an eight-spoke spinner, choosing
 * at each paint from the shared Appearance. The size hint makes the same choice, so an appearance
 * change updates geometry as well as repainting. The timeline runs whenever the widget is shown,
 * in both modes, since the spinner also advances with its time.
 */
#include "App/DesignSystem/Effects/SearchingSignal.h"

#include "App/DesignSystem/Effects/Shaders.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QPainter>
#include <QtMath>

namespace qm {

SearchingSignal::SearchingSignal(qreal side, QWidget* parent, Clock& clock)
    : QWidget(parent), side_(side), timeline_(this, clock)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, &SearchingSignal::appearanceChanged);
}

QSize SearchingSignal::sizeHint() const
{
    // The hint shrinks to the spinner even when side_ is larger; paintEvent centres whichever it
    // draws.
    if (Appearance::shared().reduceMotion())
        return {spinnerSide, spinnerSide};
    const int side = qCeil(side_);
    return {side, side};
}

void SearchingSignal::appearanceChanged()
{
    updateGeometry();
    update();
}

void SearchingSignal::showEvent(QShowEvent*) { timeline_.setRunning(true); }

void SearchingSignal::hideEvent(QHideEvent*) { timeline_.setRunning(false); }

QImage SearchingSignal::renderSignal(qreal side, double time, qreal devicePixelRatio)
{
    // Rendered in device pixels: a 24-point side at ratio 2 gives 48 by 48.
    const int pixels = std::max(1, qCeil(side * devicePixelRatio));
    QImage circle(pixels, pixels, QImage::Format_ARGB32);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Cockpit::inkSoft.color());
        painter.drawEllipse(QRectF(0, 0, pixels, pixels));
    }
    const QSizeF size(side, side);
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(circle.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const QRgb in = line[x];
            // Pixels outside the painted disc stay transparent and are not shaded.
            if (qAlpha(in) == 0)
                continue;
            const shaders::Rgba color{qRed(in) / 255.f, qGreen(in) / 255.f, qBlue(in) / 255.f, qAlpha(in) / 255.f};
            // The shader works in points, so pixel centres are divided by the ratio.
            const QPointF point((x + 0.5) / devicePixelRatio, (y + 0.5) / devicePixelRatio);
            const shaders::Rgba out = shaders::searchingSignal(point, color, time, size);
            line[x] = qRgba(qRound(out.r * 255), qRound(out.g * 255), qRound(out.b * 255), qRound(out.a * 255));
        }
    }
    // With the ratio set, drawImage lays the image over side points rather than pixels.
    circle.setDevicePixelRatio(devicePixelRatio);
    return circle;
}

void SearchingSignal::paintSpinner(QPainter& painter, const QRectF& rect, int step)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    const qreal outer = std::min(rect.width(), rect.height()) / 2;
    QColor spoke = Cockpit::inkSoft.color();
    for (int i = 0; i < 8; ++i) {
        // Example: at step 4, spoke 2 has age 2 and alpha 0.8; the oldest, age 7, keeps 0.3.
        const int age = (step - i + 8) % 8;  // 0 leads, older spokes fade
        spoke.setAlphaF(float(1.0 - age * 0.1));
        painter.setPen(QPen(spoke, outer * 0.2, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = i * M_PI / 4;
        // Angle 0 points straight up, and angles grow clockwise in screen coordinates, 45° per
        // spoke.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * outer * 0.45, centre + direction * outer * 0.85);
    }
    painter.restore();
}

void SearchingSignal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (Appearance::shared().reduceMotion()) {
        // The spinner turns a spoke every 1/12 s, as the platform's does.
        const QRectF box(QPointF(0, 0), QSizeF(spinnerSide, spinnerSide));
        // Example: at 1.0 s, 12 % 8 makes spoke 4 lead.
        paintSpinner(painter, box.translated(QRectF(rect()).center() - box.center()), int(timeline_.time() * 12) % 8);
        return;
    }
    const QImage signal = renderSignal(side_, timeline_.time(), devicePixelRatioF());
    const QSizeF size(side_, side_);
    painter.drawImage(QRectF(QRectF(rect()).center() - QPointF(side_ / 2, side_ / 2), size), signal);
}

}  // namespace qm
