/*
 * Paints two kinds of surface with continuous corners. Plate fills opaquely; FloatingMaterial
 * draws a reduced copy of a backdrop picture, clipped to its shape, under a translucent fill. Each
 * surface holds its content in a margin-free layout and keeps a SurfaceBorder child, raised over
 * the content and resized with the surface, that strokes the hairline on top. FloatingMaterial
 * rebuilds the reduced copy lazily: setBackdrop, resizing and moving only mark it stale, and the
 * next paint rebuilds it before drawing.
 */
#include "App/DesignSystem/Components/Surfaces.h"

#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Theme/Cockpit.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace qm {

namespace {

void holdContent(QWidget* surface, QWidget* content)
{
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A null content leaves the layout empty.
    if (content)
        layout->addWidget(content);
}

// The material's fill is the surface token at 72% opacity.
constexpr DynamicColor materialFill = Cockpit::surface.opacity(0.72);

}  // namespace

void paintInnerBorder(QPainter& painter, const QRectF& frame, qreal radius, const QColor& color, qreal width)
{
    // Saving and restoring keeps the brush and pen set here from leaking into the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    painter.drawPath(innerBorderPath(frame, radius, width));
    painter.restore();
}

void paintPlate(QPainter& painter, const QRectF& frame, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(frame, radius), Cockpit::surface.color());
    // Restored before the border, which saves and restores its own state.
    painter.restore();
    paintInnerBorder(painter, frame, radius, Cockpit::hairline, 1);
}

SurfaceBorder::SurfaceBorder(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    // The border lies over the content and must let clicks pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SurfaceBorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintInnerBorder(painter, rect(), radius_, Cockpit::hairline, 1);
}

Plate::Plate(QWidget* content, Radius radius, QWidget* parent)
    : QWidget(parent), content_(content), radius_(points(radius))
{
    holdContent(this, content);
    border_ = new SurfaceBorder(radius_, this);
    // Raised after the content is added, so the border is stacked above it.
    border_->raise();
}

void Plate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), radius_), Cockpit::surface.color());
}

void Plate::resizeEvent(QResizeEvent* event)
{
    // The border covers the whole surface and is raised again in case children were added since
    // construction.
    border_->setGeometry(QRect(QPoint(0, 0), event->size()));
    border_->raise();
}

FloatingMaterial::FloatingMaterial(QWidget* content, Radius radius, QWidget* parent)
    : FloatingMaterial(content, points(radius), parent)
{
}

FloatingMaterial::FloatingMaterial(QWidget* content, qreal radius, QWidget* parent)
    : QWidget(parent), content_(content), radius_(radius)
{
    holdContent(this, content);
    border_ = new SurfaceBorder(radius_, this);
    border_->raise();
}

const DynamicColor& FloatingMaterial::fill() { return materialFill; }

void FloatingMaterial::setBackdrop(const QImage& picture, const QRectF& pictureRect)
{
    picture_ = picture;
    pictureRect_ = pictureRect;
    // The rebuild waits for the next paintEvent, so several calls between paints cost one rebuild.
    blurStale_ = true;
    update();
}

void FloatingMaterial::clearBackdrop()
{
    picture_ = QImage();
    blurred_ = QImage();
    blurStale_ = false;
    update();
}

void FloatingMaterial::rebuildBlur()
{
    blurStale_ = false;
    blurred_ = QImage();
    if (picture_.isNull() || pictureRect_.isEmpty())
        return;
    // The part of the picture that lies under the material, in the picture's own pixels.
    const QRectF mine(geometry());
    const QRectF under = mine.intersected(pictureRect_);
    if (under.isEmpty())
        return;
    // Picture pixels per parent unit; for example, a 1920-pixel picture shown 960 wide gives sx =
    // 2.
    const qreal sx = picture_.width() / pictureRect_.width();
    const qreal sy = picture_.height() / pictureRect_.height();
    // toAlignedRect grows the area to whole pixels, and the intersection keeps it inside the
    // picture.
    const QRect source = QRectF((under.left() - pictureRect_.left()) * sx, (under.top() - pictureRect_.top()) * sy,
                                under.width() * sx, under.height() * sy)
                             .toAlignedRect()
                             .intersected(picture_.rect());
    if (source.isEmpty())
        return;
    // Example: a 400 by 80 source reduces to 50 by 10; the max with 1 keeps each side at least 1
    // pixel.
    const QSize reduced(std::max(1, source.width() / blurReduction), std::max(1, source.height() / blurReduction));
    // Smooth scaling down here and back up when drawn is what blurs the picture.
    blurred_ = picture_.copy(source).scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Moved into this widget's coordinates, where paintEvent draws it.
    blurredRect_ = under.translated(-mine.topLeft());
}

void FloatingMaterial::paintEvent(QPaintEvent*)
{
    if (blurStale_)
        rebuildBlur();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect(), radius_);
    if (!blurred_.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        // Smooth scaling when the reduced image is stretched back over blurredRect_.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(blurredRect_, blurred_);
        painter.restore();
    }
    // The translucent fill is painted whether or not a picture was drawn beneath it.
    painter.fillPath(shape, materialFill.color());
}

void FloatingMaterial::resizeEvent(QResizeEvent* event)
{
    border_->setGeometry(QRect(QPoint(0, 0), event->size()));
    border_->raise();
    // Only marked stale when there is a picture to rebuild from.
    blurStale_ = !picture_.isNull();
}

void FloatingMaterial::moveEvent(QMoveEvent*)
{
    blurStale_ = !picture_.isNull();
}

Plate* plate(QWidget* content, Radius radius) { return new Plate(content, radius); }

FloatingMaterial* floatingMaterial(QWidget* content, Radius radius) { return new FloatingMaterial(content, radius); }

}  // namespace qm
