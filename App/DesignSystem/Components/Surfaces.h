#pragma once
// The two surfaces raised panels sit on: a plate (opaque `Cockpit.surface` with a hairline
// border) and a floating material (a translucent, blurred backdrop with the same border). Both
// have continuous corners from the `Radius` scale. Neither adds padding, clips its content or
// changes its size.
//
// For widgets: `plate(content, radius)` and `floatingMaterial(content, radius)` wrap a widget.
// For custom painting: `paintPlate` paints the fill and the border in one go.

#include "App/DesignSystem/Components/Radius.h"

#include <QImage>
#include <QWidget>

class QPainter;

namespace qm {

class DynamicColor;

// Strokes a border of `width` inside `frame` (it never reaches past the frame).
void paintInnerBorder(QPainter& painter, const QRectF& frame, qreal radius, const QColor& color, qreal width);

// A plate's fill and its 1-point hairline border.
void paintPlate(QPainter& painter, const QRectF& frame, qreal radius);

// Draws the border of its parent's surface over the parent's content.
class SurfaceBorder : public QWidget {
public:
    SurfaceBorder(qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

// The view on a plate.
class Plate : public QWidget {
    Q_OBJECT
public:
    Plate(QWidget* content, Radius radius, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    qreal radius_;
    SurfaceBorder* border_;
};

// The view on a floating material. Over video, the video view hands over its newest picture and
// where it shows it; the material shows that picture blurred under a translucent fill. With no
// picture, the translucent fill alone lets what lies behind show through.
class FloatingMaterial : public QWidget {
    Q_OBJECT
public:
    FloatingMaterial(QWidget* content, Radius radius, QWidget* parent = nullptr);
    // Material with a radius in points, for chrome that is not on the `Radius` scale.
    FloatingMaterial(QWidget* content, qreal radius, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

    // `picture` is shown at `pictureRect`, in the coordinates of this material's parent widget.
    void setBackdrop(const QImage& picture, const QRectF& pictureRect);
    void clearBackdrop();

    // The fill over the blurred picture.
    static const DynamicColor& fill();
    // The picture is scaled down this many times before being scaled up again.
    static constexpr int blurReduction = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void rebuildBlur();

    QWidget* content_;
    qreal radius_;
    SurfaceBorder* border_;
    QImage picture_;
    QRectF pictureRect_;
    QImage blurred_;       // the part of the picture under the material, reduced
    QRectF blurredRect_;   // where `blurred_` goes, in this widget's coordinates
    bool blurStale_ = false;
};

// The view on a plate / on a floating material (the content is reparented into the surface).
Plate* plate(QWidget* content, Radius radius);
FloatingMaterial* floatingMaterial(QWidget* content, Radius radius);

}  // namespace qm
