/*
 * Paints the backdrop one of three ways, chosen from the shared Appearance at each paint. Under
 * Reduce Motion it draws a still glow; in the light scheme, the plain canvas; otherwise the aurora
 * effect, rendered per pixel at reduced resolution and scaled up. The timeline runs only while the
 * widget is visible and the scheme is dark without Reduce Motion. An appearance change re-checks
 * that and repaints.
 */
#include "App/DesignSystem/Effects/CockpitAurora.h"

#include "App/DesignSystem/Effects/Shaders.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

namespace qm {

CockpitAurora::CockpitAurora(QWidget* parent, Clock& clock) : QWidget(parent), timeline_(this, clock)
{
    // Every paint path fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        updateRunning();
        update();
    });
}

bool CockpitAurora::animates() const
{
    const Appearance& appearance = Appearance::shared();
    return appearance.isDark() && !appearance.reduceMotion();
}

void CockpitAurora::updateRunning() { timeline_.setRunning(isVisible() && animates()); }

void CockpitAurora::showEvent(QShowEvent*) { updateRunning(); }

void CockpitAurora::hideEvent(QHideEvent*) { timeline_.setRunning(false); }

QImage CockpitAurora::renderAurora(QSizeF size, double time)
{
    // Example: 801 by 600 points becomes 101 by 75 pixels; the floor of 1 keeps an empty size from
    // making a null image.
    const int width = std::max(1, qCeil(size.width() / reduction));
    const int height = std::max(1, qCeil(size.height() / reduction));
    QImage image(width, height, QImage::Format_RGB32);
    // The aurora is only drawn in the dark scheme, so the dark canvas is resolved whatever the
    // current scheme is.
    const QColor canvas = Cockpit::canvas.resolve(ColorScheme::dark);
    const shaders::Rgba base{float(canvas.redF()), float(canvas.greenF()), float(canvas.blueF()), 1};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Each pixel samples the effect at its centre, mapped back to points.
            const QPointF point((x + 0.5) * size.width() / width, (y + 0.5) * size.height() / height);
            const shaders::Rgba out = shaders::cockpitAurora(point, base, time, size);
            line[x] = qRgb(qRound(std::clamp(out.r, 0.f, 1.f) * 255), qRound(std::clamp(out.g, 0.f, 1.f) * 255),
                           qRound(std::clamp(out.b, 0.f, 1.f) * 255));
        }
    }
    return image;
}

void CockpitAurora::paintStill(QPainter& painter, const QRectF& rect, ColorScheme scheme)
{
    painter.fillRect(rect, Cockpit::canvas.resolve(scheme));
    const qreal reach = 0.6 * std::max(rect.width(), rect.height());
    // An empty rect gets only the fill, which avoids a zero-radius gradient.
    if (reach <= 0)
        return;
    QRadialGradient glow(QPointF(rect.left() + 0.5 * rect.width(), rect.top() + 0.32 * rect.height()), reach);
    QColor accent = Cockpit::accent.opacity(scheme == ColorScheme::dark ? 0.16 : 0.08).resolve(scheme);
    glow.setColorAt(0, accent);
    accent.setAlpha(0);
    glow.setColorAt(1, accent);
    painter.fillRect(rect, glow);
}

void CockpitAurora::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Appearance& appearance = Appearance::shared();
    if (appearance.reduceMotion()) {
        paintStill(painter, rect(), appearance.scheme());
        return;
    }
    if (!appearance.isDark()) {
        painter.fillRect(rect(), Cockpit::canvas.color());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), renderAurora(size(), timeline_.time()));
}

}  // namespace qm
