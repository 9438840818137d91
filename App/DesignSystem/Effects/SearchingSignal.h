#pragma once
// The animated searching indicator: a circle of `Cockpit.inkSoft` lit by the `searchingSignal`
// effect, `side` by `side` points. Under Reduce Motion it is a small 16-point spinner instead.

#include "App/DesignSystem/Effects/Timeline.h"
#include "Platform/Appearance/Appearance.h"

#include <QWidget>

namespace qm {

class SearchingSignal : public QWidget {
    Q_OBJECT
public:
    explicit SearchingSignal(qreal side, QWidget* parent = nullptr, Clock& clock = Clock::system());

    qreal side() const { return side_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The size of the small spinner shown under Reduce Motion.
    static constexpr int spinnerSide = 16;

    // The indicator's circle at `time`, `side` points square, at `devicePixelRatio`.
    static QImage renderSignal(qreal side, double time, qreal devicePixelRatio);
    // One frame of the spinner: `step` of its 8 spokes leads.
    static void paintSpinner(QPainter& painter, const QRectF& rect, int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appearanceChanged();

    qreal side_;
    Timeline timeline_;
};

}  // namespace qm
