#pragma once
// The five-step introduction shown on first launch: a card over the backdrop with the page of
// the current step, and under a hairline a footer with Back, the step capsules and Continue
// ("Got it" on the last page). Finishing records "onboarding_finished" and calls `finished`,
// once, however often "Got it" is pressed before the onboarding goes away.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

class CockpitAurora;
class PrimaryButton;
class TextButton;
class SpringAnimation;

// The page indicator: one capsule per step, 6 apart; the current one 16 by 6 in the accent, the
// others 6 by 6 in the hairline colour. A change springs (response 0.2, damping 0.85) unless
// Reduce Motion is on.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int total, int current, QWidget* parent = nullptr);
    ~StepDots() override;

    int total() const { return total_; }
    int current() const { return current_; }
    void setCurrent(int current);
    // Where capsule `index` is drawn now, in this widget's coordinates.
    QRectF capsuleRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int total_;
    int current_;
    std::vector<double> lit_;  // 0 (plain) to 1 (current), per capsule
    std::vector<std::unique_ptr<SpringAnimation>> springs_;
};

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int stepCount = 5;
    static constexpr int cardMaxWidth = 640;
    static constexpr int cardMargin = 24;

    // `recordUsage` records a usage event (by default through the usage log).
    explicit OnboardingView(std::function<void()> finished, QWidget* parent = nullptr,
                            std::function<void(const QString&)> recordUsage = {});
    ~OnboardingView() override;

    int step() const { return step_; }
    QWidget* card() const { return card_; }
    QWidget* page() const { return page_; }
    TextButton* backButton() const { return back_; }
    PrimaryButton* continueButton() const { return continue_; }
    StepDots* stepDots() const { return dots_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void goTo(int step, bool animated);
    void continuePressed();
    void placeCard();

    std::function<void()> finished_;
    std::function<void(const QString&)> recordUsage_;
    int step_ = 0;
    bool done_ = false;
    CockpitAurora* backdrop_;
    QWidget* card_;
    QWidget* pageArea_;
    QWidget* page_ = nullptr;
    TextButton* back_;
    PrimaryButton* continue_;
    StepDots* dots_;
    std::unique_ptr<SpringAnimation> backFade_;
    std::unique_ptr<SpringAnimation> pageFade_;
};

}  // namespace qm
