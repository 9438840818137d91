#pragma once
// The view that shows a picture with an overlay above it and turns mouse and wheel input into
// the callbacks the current tool chooses. It never talks to the network and never normalizes a
// point: positions are in its own coordinates, logical pixels with the origin at the bottom
// left and y growing upwards.

#include "App/Packet/PacketTypes.h"
#include "Platform/Video/PictureSource.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPainter;

namespace qm {

// What presses and drags mean. Two mark tools are equal when their kinds are.
struct ViewerTool {
    enum class Kind { mark, watch, control };

    Kind kind = Kind::watch;
    Packet::Mark markKind = Packet::Mark::point;  // only for `mark`

    static ViewerTool mark(Packet::Mark kind) { return {Kind::mark, kind}; }
    static ViewerTool watch() { return {Kind::watch}; }
    static ViewerTool control() { return {Kind::control}; }

    bool operator==(const ViewerTool& other) const
    {
        return kind == other.kind && (kind != Kind::mark || markKind == other.markKind);
    }
};

// What a view draws above its picture: border, marks, pointer. Its geometry is its owner's.
class VideoOverlay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `painter` is in the view's coordinates: origin bottom left, y up, logical pixels.
    virtual void paint(QPainter& painter, QSizeF bounds) const = 0;

signals:
    void changed();

protected:
    // Asks for another paint once this one is done: a paint on a budget left work waiting.
    void paintAgain() const;
};

class VideoView final : public QWidget {
    Q_OBJECT
public:
    // `onResize` runs after every layout, once the picture source has the new bounds.
    explicit VideoView(video::PictureSource* picture, VideoOverlay* overlay, std::function<void()> onResize,
                       QWidget* parent = nullptr);

    ViewerTool tool() const { return tool_; }
    void setTool(ViewerTool tool) { tool_ = tool; }

    std::function<void(QPointF, Packet::Mark)> onMark;
    std::function<void(QPointF, std::uint8_t)> onInput;   // button mask: bit 0 left, bit 1 right
    std::function<void(std::int64_t, std::int64_t)> onScroll;  // horizontal, vertical, in pixels
    // Stored for the owner; no event of this view calls it.
    std::function<void(Packet::SystemGesture)> onGesture;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF viewPoint(const QMouseEvent* event) const;
    void report(QPointF point, std::uint8_t down, bool lift);
    // A right press (2) or release (0): remote input with the control tool, nothing else.
    void reportRight(QPointF point, std::uint8_t down);

    QPointer<video::PictureSource> picture_;
    QPointer<VideoOverlay> overlay_;
    std::function<void()> onResize_;
    ViewerTool tool_;
    QPoint scrollRest_;  // scrolled but not sent, in wheel angle units: less than a pixel on each axis
};

}  // namespace qm
