#pragma once
// What the receiver draws above the picture, bottom to top: the green identification border,
// the marks and the host's pointer arrow. Geometry is in the view's bottom-left coordinates,
// as the receiver computes it and the view paints.

#include "App/Marks/MarkLayer.h"
#include "App/VideoView.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace qm {

class VideoReceiverOverlay final : public VideoOverlay {
    Q_OBJECT
public:
    using VideoOverlay::VideoOverlay;

    void paint(QPainter& painter, QSizeF bounds) const override;

    // The marks as they are shown: laid out from their board first when it changed.
    MarkLayer& marks()
    {
        layOutMarks();
        return marks_;
    }
    // Shows `board` (which outlives the overlay) in `rect`. It is laid out at the next paint, so
    // however many marks come between two displayed frames the layer is synced once.
    void showMarks(const MarkBoard& board, QRectF rect);

    // The border's rectangle (already inset by half its line width) and its opacity, 0 to 1.
    std::optional<QRectF> borderRect() const { return borderRect_; }
    void setBorderRect(QRectF rect);
    double borderOpacity() const { return borderOpacity_; }
    void setBorderOpacity(double opacity);

    // The arrow's tip, or nothing while it is hidden.
    std::optional<QPointF> arrowTip() const { return arrowTip_; }
    void setArrowTip(std::optional<QPointF> tip);

    static constexpr double borderWidth = 10;
    // The work one paint may spend redrawing marks (see `MarkLayer::paint`).
    static constexpr std::size_t marksPaintBudget = MarkLayer::paintBudget;

private:
    void layOutMarks() const;

    mutable MarkLayer marks_;  // laid out on demand, also from `paint`
    const MarkBoard* marksBoard_ = nullptr;
    QRectF marksRect_;
    mutable bool marksDue_ = false;
    std::optional<QRectF> borderRect_;
    double borderOpacity_ = 0;
    std::optional<QPointF> arrowTip_;
};

}  // namespace qm
