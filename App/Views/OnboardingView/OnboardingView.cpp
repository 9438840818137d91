/*
 * Runs the onboarding as a card over an aurora backdrop: a page area, a hairline, and a footer
 * with Back, Continue and a row of step capsules. goTo is the one place the step changes. It swaps
 * the page and fades the page and the Back button in with springs unless Reduce Motion is on,
 * relabels Continue on the last step and moves the capsules. placeCard then sizes the card to its
 * content and centres it. It runs again on every resize and layout request, so a taller or shorter
 * page re-places the card. Continue on the last page records a usage event and calls the finished
 * callback once.
 */
#include "App/Views/OnboardingView/OnboardingView.h"

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/ContinuousCorners.h"
#include "App/DesignSystem/Effects/CockpitAurora.h"
#include "App/DesignSystem/Effects/SpringAnimation.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DesignSystem/Theme/ColorMix.h"
#include "App/Views/OnboardingView/OnboardingSteps.h"
#include "Platform/Reporting/UsageLog.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Response and damping shared by every spring here: the capsules, the page fade and the Back fade.
constexpr double kResponse = 0.2;
constexpr double kDamping = 0.85;
// A capsule is 6 long when off and 16 when it marks the current step.
constexpr qreal kCapsule = 6;
constexpr qreal kCurrentCapsule = 16;
constexpr qreal kCapsuleGap = 6;
constexpr int kPagePadding = 32;
constexpr int kFooterPadding = 16;
constexpr qreal kCardRadius = 16;

bool reduceMotion() { return Appearance::shared().reduceMotion(); }

// The card: the page area on `surfaceElevated`, a hairline, the footer on `canvas`, all inside
// 16-point continuous corners.
class Card : public QWidget {
public:
    Card(QWidget* pageArea, QWidget* footer, QWidget* parent) : QWidget(parent), pageArea_(pageArea), footer_(footer)
    {
        setObjectName(QStringLiteral("onboardingCard"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(pageArea);
        // A 1-point gap between the page area and the footer, left empty by the layout so
        // paintEvent can draw the hairline into it.
        layout->addSpacing(1);  // the divider
        layout->addWidget(footer);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(continuousRoundedRect(rect(), kCardRadius));
        // The hairline row is the one just below the page area. Everything above it is the
        // elevated surface, and everything below it is canvas.
        const int dividerTop = pageArea_->geometry().bottom() + 1;
        painter.fillRect(QRect(0, 0, width(), dividerTop), Cockpit::surfaceElevated.color());
        // Canvas is laid down under the hairline first, so the line is drawn over the footer's own
        // colour.
        painter.fillRect(QRect(0, dividerTop, width(), 1), Cockpit::canvas.color());
        painter.fillRect(QRect(0, dividerTop, width(), 1), Cockpit::hairline.color());
        painter.fillRect(QRect(0, dividerTop + 1, width(), height() - dividerTop - 1), Cockpit::canvas.color());
    }

private:
    QWidget* pageArea_;
    QWidget* footer_;
};

// The footer's row of buttons, with the capsules centred under it.
class Footer : public QWidget {
public:
    // The widget given here is placed by hand, not by the footer's layout: it is centred across
    // the whole footer, whatever room the buttons take.
    void setCentred(QWidget* centred) { centred_ = centred; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (!centred_)
            return;
        // On every resize of the footer, the widget is set to its size hint and centred in both
        // directions.
        const QSize size = centred_->sizeHint();
        centred_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    }

private:
    QWidget* centred_ = nullptr;
};

}  // namespace

StepDots::StepDots(int total, int current, QWidget* parent) : QWidget(parent), total_(total), current_(current)
{
    setObjectName(QStringLiteral("stepDots"));
    // One brightness per capsule, from 0 (off) to 1 (current); a negative total gives none.
    lit_.assign(std::size_t(std::max(0, total)), 0.0);
    for (int index = 0; index < total_; ++index) {
        lit_[std::size_t(index)] = index == current_ ? 1.0 : 0.0;
        // Each capsule has its own spring, starting at its current brightness. The spring writes
        // each value back into lit_ and repaints, so the capsule's width and colour follow it.
        springs_.push_back(std::make_unique<SpringAnimation>(kResponse, kDamping, lit_[std::size_t(index)],
                                                             [this, index](double value) {
                                                                 lit_[std::size_t(index)] = value;
                                                                 update();
                                                             }));
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

StepDots::~StepDots() = default;

void StepDots::setCurrent(int current)
{
    // Asking for the step that is already current leaves the springs alone.
    if (current == current_)
        return;
    current_ = current;
    for (int index = 0; index < total_; ++index) {
        const double target = index == current_ ? 1.0 : 0.0;
        // Under Reduce Motion each capsule jumps straight to lit or off. Otherwise the old capsule
        // shrinks while the new one grows.
        if (reduceMotion())
            springs_[std::size_t(index)]->jumpTo(target);
        else
            springs_[std::size_t(index)]->animateTo(target);
    }
}

QSize StepDots::sizeHint() const
{
    // Room for all capsules when off, plus the extra 10 of one current capsule: with five
    // capsules, 30 + 24 + 10 = 64 by 6.
    const qreal width = total_ * kCapsule + std::max(0, total_ - 1) * kCapsuleGap + (kCurrentCapsule - kCapsule);
    return {int(std::ceil(width)), int(kCapsule)};
}

QRectF StepDots::capsuleRect(int index) const
{
    // The row starts where a row of the hinted width would be centred. Each capsule's left edge
    // adds up the widths and gaps before it, so the capsules between shift smoothly while one
    // shrinks and another grows.
    qreal x = (width() - sizeHint().width()) / 2.0;
    for (int before = 0; before < index; ++before)
        x += kCapsule + (kCurrentCapsule - kCapsule) * lit_[std::size_t(before)] + kCapsuleGap;
    // The width eases from 6 to 16 with brightness; a capsule half lit is 11 wide.
    const qreal w = kCapsule + (kCurrentCapsule - kCapsule) * lit_[std::size_t(index)];
    return {x, (height() - kCapsule) / 2.0, w, kCapsule};
}

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor plain = Cockpit::hairline.color();
    const QColor lit = Cockpit::accent.color();
    // The colour blends from hairline to accent by the same brightness that sets the width.
    for (int index = 0; index < total_; ++index)
        painter.fillPath(continuousRoundedRect(capsuleRect(index), kCapsule / 2),
                         mixColors(plain, lit, lit_[std::size_t(index)]));
}

OnboardingView::OnboardingView(std::function<void()> finished, QWidget* parent,
                               std::function<void(const QString&)> recordUsage)
    : QWidget(parent), finished_(std::move(finished)), recordUsage_(std::move(recordUsage))
{
    setObjectName(QStringLiteral("onboarding"));
    // When no recorder is given, events go to the shared usage log.
    if (!recordUsage_)
        recordUsage_ = [](const QString& event) { reporting::UsageLog::shared().record(event); };

    // Created first, so the card made later stacks above it.
    backdrop_ = new CockpitAurora(this);

    pageArea_ = new QWidget;
    pageArea_->setObjectName(QStringLiteral("onboardingPageArea"));
    auto* pageLayout = new QVBoxLayout(pageArea_);
    pageLayout->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);

    auto* footer = new Footer;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
    back_ = new TextButton(QStringLiteral("Back"), systemFont(12, QFont::Medium), Cockpit::inkSoft, QMargins(4, 4, 4, 4));
    back_->setObjectName(QStringLiteral("onboardingBack"));
    continue_ = new PrimaryButton(QStringLiteral("Continue"));
    continue_->setObjectName(QStringLiteral("onboardingContinue"));
    continue_->setMinimumWidth(110);
    continue_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The capsules are a child of the footer but not in its layout; setCentred lets the footer
    // place them in the middle, between Back and Continue.
    dots_ = new StepDots(stepCount, 0, footer);
    footer->setCentred(dots_);
    footerLayout->addWidget(back_, 0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    footerLayout->addWidget(continue_, 0, Qt::AlignVCenter);

    card_ = new Card(pageArea_, footer, this);

    // The Back button fades through its own opacity. The value is clamped because a spring can
    // overshoot past 0 or 1.
    backFade_ = std::make_unique<SpringAnimation>(kResponse, kDamping, 0.0, [this](double value) {
        back_->setOpacity(std::clamp(value, 0.0, 1.0));
    });
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // A guard for the first step, where Back is disabled and faded out anyway.
        if (step_ > 0)
            goTo(step_ - 1, true);
    });
    connect(continue_, &QAbstractButton::clicked, this, [this] { continuePressed(); });
    // The first page appears without animation, with Back fully hidden.
    goTo(0, false);
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::continuePressed()
{
    // Before the last step Continue only advances, so finished_ is reached only from the last
    // step.
    if (step_ + 1 < stepCount) {
        goTo(step_ + 1, true);
        return;
    }
    if (done_)
        return;  // finishes once, however often it is pressed before it goes
    // Marked done before anything is called, so a repeated press during the callback returns at
    // the guard above.
    done_ = true;
    recordUsage_(QStringLiteral("onboarding_finished"));
    if (finished_)
        finished_();
}

void OnboardingView::goTo(int step, bool animated)
{
    // Out-of-range steps are clamped, so the step always stays within the pages.
    step_ = std::clamp(step, 0, stepCount - 1);
    // This flag drives the page fade and the Back fade. The capsules check Reduce Motion
    // themselves in setCurrent.
    const bool moving = animated && !reduceMotion();

    if (page_) {
        // The old page is hidden at once, so it vanishes immediately, but its deletion is left to
        // the event loop.
        page_->hide();
        page_->deleteLater();
    }
    page_ = makeOnboardingPage(step_);
    pageArea_->layout()->addWidget(page_);
    if (moving) {
        // The incoming page fades in within the step's spring.
        auto* fade = new QGraphicsOpacityEffect(page_);
        fade->setOpacity(0);
        page_->setGraphicsEffect(fade);
        QPointer<QGraphicsOpacityEffect> target(fade);
        // Replacing pageFade_ destroys the previous page's spring, so only the newest page fades.
        pageFade_ = std::make_unique<SpringAnimation>(kResponse, kDamping, 0.0, [target](double value) {
            if (!target)
                return;
            target->setOpacity(std::clamp(value, 0.0, 1.0));
            if (value >= 1.0)
                target->setEnabled(false);  // settled: paint the page directly again
        });
        pageFade_->animateTo(1.0);
    } else {
        // Without animation, any fade still running from an earlier step is dropped.
        pageFade_.reset();
    }

    back_->setEnabled(step_ > 0);
    if (moving)
        backFade_->animateTo(step_ > 0 ? 1.0 : 0.0);
    else
        backFade_->jumpTo(step_ > 0 ? 1.0 : 0.0);
    // The last step reads Got it instead of Continue; updateGeometry lets the layout take the new
    // width of the text.
    continue_->setText(step_ + 1 == stepCount ? QStringLiteral("Got it") : QStringLiteral("Continue"));
    continue_->updateGeometry();
    dots_->setCurrent(step_);
    // Done last, after the new page is in the layout, so the card takes the new page's height.
    placeCard();
}

void OnboardingView::placeCard()
{
    backdrop_->setGeometry(rect());
    // The card is as wide as the view minus a margin on each side, capped at cardMaxWidth and
    // never below 0.
    const int available = std::max(0, width() - 2 * cardMargin);
    const int cardWidth = std::min(cardMaxWidth, available);
    // Activating the layout first makes the height hints reflect the page just added rather than
    // the old one.
    card_->layout()->activate();
    const int wanted = card_->hasHeightForWidth() ? card_->heightForWidth(cardWidth) : card_->sizeHint().height();
    const int cardHeight = std::max(wanted, card_->minimumSizeHint().height());
    // Centred vertically, but never above the margin. In a 600-high view a 400-high card starts at
    // max(cardMargin, 100); a card taller than the view keeps the top margin and runs off the
    // bottom.
    const int top = std::max(cardMargin, (height() - cardHeight) / 2);
    card_->setGeometry((width() - cardWidth) / 2, top, cardWidth, cardHeight);
    // Kept above the backdrop, which is resized to fill the view each time.
    card_->raise();
}

void OnboardingView::resizeEvent(QResizeEvent*) { placeCard(); }

bool OnboardingView::event(QEvent* event)
{
    // A layout request arrives when a child's size hint changes, as after updateGeometry; placing
    // the card again lets it grow or shrink with its page.
    if (event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::event(event);
}

}  // namespace qm
