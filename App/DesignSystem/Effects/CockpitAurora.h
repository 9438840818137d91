#pragma once
// The full-window backdrop behind the root view and the onboarding. In the dark scheme the
// canvas carries the slowly drifting `cockpitAurora`; in the light scheme it is the plain canvas.
// Under Reduce Motion: the canvas with a still accent glow (0.16 dark, 0.08 light) centred half-way
// across and 32 % down, reaching 0.6 of the larger side.

#include "App/DesignSystem/Effects/Timeline.h"
#include "Platform/Appearance/Appearance.h"

#include <QWidget>

namespace qm {

class CockpitAurora : public QWidget {
    Q_OBJECT
public:
    explicit CockpitAurora(QWidget* parent = nullptr, Clock& clock = Clock::system());

    // The effect is drawn this many times smaller than the view and scaled up smoothly.
    static constexpr int reduction = 8;

    // The animated backdrop of `size` points at `time`, at the reduced resolution.
    static QImage renderAurora(QSizeF size, double time);
    // The still backdrop for Reduce Motion.
    static void paintStill(QPainter& painter, const QRectF& rect, ColorScheme scheme);

    bool isAnimating() const { return timeline_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRunning();
    bool animates() const;

    Timeline timeline_;
};

}  // namespace qm
