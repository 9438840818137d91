#pragma once
// The five pages of the onboarding and the welcome page's hero.

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace qm {

class SpringAnimation;
class Timeline;

// The welcome page's picture: a sharing screen, three pulsing dots and a receiving device over
// dashed lines radiating from the centre. The dots pulse between 0.7 and 1.15 of their size
// (0.7 s each way, starting 0.12 s apart); under Reduce Motion they stand still at 1.15.
class PeerHopHero : public QWidget {
    Q_OBJECT
public:
    explicit PeerHopHero(QWidget* parent = nullptr);
    ~PeerHopHero() override;

    // The scale of dot `index` (0 to 2) at the current time.
    qreal dotScale(int index) const;
    bool isPulsing() const;
    // The scale of dot `index`, `seconds` after the pulse started.
    static qreal pulseScale(int index, double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRunning();
    // The strokes of the background (14 dashed lines from the centre of `area`).
    static void paintRadiatingLines(QPainter& painter, const QRectF& area);

    bool pulse_ = false;
    std::unique_ptr<Timeline> timeline_;
};

// The page for `step` (0 to 4; above 4 shows the last).
QWidget* makeOnboardingPage(int step);

// The heading of pages 2 to 5 (title 2, serif, semibold, ink).
QFont pageHeadingFont();

}  // namespace qm
