#pragma once
// How a mark looks, and the painter steps every image of a `MarkLayer` is drawn with: a dot's and
// a stroke's look, the flip to the kept images' top-left pixels, laying one image over another, a clear
// image whose memory is made real only where drawn on. Private to the marks' own files.

#include "App/Marks/MarkLayer.h"
#include "App/Marks/DotRaster.h"
#include "App/Marks/StrokeRaster.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QTransform>

#include <vector>

class QPainter;

namespace qm {

constexpr int strokeShadowRadius = 2;
constexpr double strokeShadowOpacity = 0.5;
constexpr int dotShadowRadius = 3;
constexpr double dotShadowOpacity = 0.45;

// How far a stroke's and a dot's drawing reaches beyond its points, shadow and smoothing included.
constexpr double strokeReach = MarkLayer::strokeWidth / 2 + strokeShadowRadius + 1;
constexpr double dotReach = MarkLayer::dotDiameter / 2 + dotShadowRadius + 1;

// From the layer's bottom-left coordinates to the painter's top-left ones, and back.
inline QTransform flip(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

// A stroke in `color`: its line and, under it, its shadow (opaque black faded as a whole: a blur
// of that radius spreads it over about twice its width, so half the opacity), at `ratio` pixels to
// a point.
inline StrokeLook strokeLook(const QColor& color, double ratio)
{
    StrokeLook look;
    look.color = color.rgb() | 0xff000000u;
    look.lineRadius = static_cast<float>(MarkLayer::strokeWidth / 2 * ratio);
    look.shadowRadius = static_cast<float>((MarkLayer::strokeWidth / 2 + strokeShadowRadius) * ratio);
    look.shadowAlpha = static_cast<int>(strokeShadowOpacity / 2 * 255 + 0.5);
    return look;
}

// Lays `image` (or clear pixels, when null) over the pixels `clip` of `painter`'s device in the
// painter's composition mode, a rectangle at a time with the painter's clip set aside: one call
// over a clip of many rows hands the painter's rows to worker threads, which costs more than
// these few pixels.
void layOver(QPainter& painter, const QRegion& clip, const QImage& image);
// The same over `areas` (pixels, each wholly within what the painter may draw on).
void layOver(QPainter& painter, const std::vector<QRect>& areas, const QImage& image);

// A pointer dot in `color`: a 16-point circle with a white rim and a soft shadow of rings, at
// `ratio` pixels to a point.
inline DotLook dotLook(const QColor& color, double ratio)
{
    DotLook look;
    look.color = color.rgb() | 0xff000000u;
    look.radius = static_cast<float>(MarkLayer::dotDiameter / 2 * ratio);
    look.rimWidth = static_cast<float>(2 * ratio);
    look.rimAlpha = static_cast<int>(0.92 * 255 + 0.5);
    look.rings = dotShadowRadius;
    look.ringStep = static_cast<float>(ratio);
    look.ringAlpha = static_cast<int>(dotShadowOpacity / (dotShadowRadius + 1) * 255 + 0.5);
    return look;
}

}  // namespace qm
