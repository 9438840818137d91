// The onboarding: its pages and buttons, the step capsules, finishing once, the hero's still form
// and the card's width.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Effects/CockpitAurora.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Views/OnboardingView/OnboardingSteps.h"
#include "App/Views/OnboardingView/OnboardingView.h"

#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::ScopedAppearance;

// Returns the text of the first StyledLabel named "pageHeading" under the current page, or an
// empty string when the page has none; the loop returns on its first match, so any later heading
// is ignored.
QString heading(const OnboardingView& view)
{
    for (StyledLabel* label : view.page()->findChildren<StyledLabel*>("pageHeading"))
        return label->text();
    return {};
}

// Collects the text of every StyledLabel under `page`, nested ones included, so a word that
// appears in both the heading and the body is counted twice.
QStringList labels(const QWidget* page)
{
    QStringList texts;
    for (StyledLabel* label : page->findChildren<StyledLabel*>())
        texts << label->text();
    return texts;
}

// Builds an OnboardingView, gives it a size, shows it and waits until it is exposed, so clicks
// land on laid-out buttons and geometry is final; every event string the view reports is appended
// to `events`.
struct Shown {
    explicit Shown(int width = 740, int height = 600, std::function<void()> finished = [] {})
        : view(std::move(finished), nullptr, [this](const QString& event) { events << event; })
    {
        view.resize(width, height);
        view.show();
        // EXPECT rather than ASSERT, because a fatal assertion cannot return out of a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void pressContinue() { QTest::mouseClick(view.continueButton(), Qt::LeftButton); }
    PeerHopHero* hero() const { return view.page()->findChild<PeerHopHero*>(); }
    QStringList events;
    OnboardingView view;
};

TEST(OnboardingView, BackIsInvisibleAndDisabledOnTheFirstPageAndStepsBackElsewhere)
{
    // Every test passing "1" as the second argument expects Reduce Motion behaviour: no springs
    // and no pulse.
    ScopedAppearance still("light", "1");
    Shown shown;
    OnboardingView& view = shown.view;
    EXPECT_EQ(view.step(), 0);
    // On the first page Back is hidden by zero opacity and also disabled, so the click below must
    // leave the step at 0.
    EXPECT_EQ(view.backButton()->opacity(), 0.0);
    EXPECT_FALSE(view.backButton()->isEnabled());
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_EQ(view.step(), 0);

    // Two presses reach step 2, where Back is visible and enabled; one press of Back then returns
    // to step 1, whose heading is checked.
    shown.pressContinue();
    shown.pressContinue();
    EXPECT_EQ(view.step(), 2);
    EXPECT_EQ(view.backButton()->opacity(), 1.0);
    EXPECT_TRUE(view.backButton()->isEnabled());
    EXPECT_EQ(view.backButton()->text(), "Back");
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_EQ(view.step(), 1);
    EXPECT_EQ(heading(view), "One computer, two ways to share");
}

TEST(OnboardingView, ContinueFourTimesReachesThePrivacyPageWhereGotItFinishesOnce)
{
    ScopedAppearance still("light", "1");
    int finished = 0;
    Shown shown(740, 600, [&] { ++finished; });
    OnboardingView& view = shown.view;
    // One heading per page, indexed by step.
    const QStringList headings{"Quillimarch", "One computer, two ways to share", "Point, draw, react", "Screen Recording",
                               "No login, ever"};
    for (int page = 0; page < OnboardingView::stepCount; ++page) {
        EXPECT_EQ(view.step(), page);
        EXPECT_EQ(heading(view), headings[page]);
        EXPECT_EQ(view.continueButton()->text(), page == 4 ? "Got it" : "Continue");
        // Continue is not pressed on the last page inside the loop, so the finish callback cannot
        // run before the count is checked.
        if (page < 4)
            shown.pressContinue();
    }
    EXPECT_EQ(finished, 0);
    shown.pressContinue();
    // The second press must neither call the finish callback again nor report a second event, and
    // the step stays on the last page.
    shown.pressContinue();  // pressed again before the onboarding goes
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(shown.events, QStringList{"onboarding_finished"});
    EXPECT_EQ(view.step(), 4);
}

TEST(OnboardingView, ThePermissionPageNamesScreenRecordingTwiceAndThePrivacyPageItsThreeRows)
{
    ScopedAppearance still("light", "1");
    Shown shown;
    for (int page = 0; page < 3; ++page)
        shown.pressContinue();
    // Two matches because labels() gathers the page heading as well as the body text that names
    // the permission.
    EXPECT_EQ(labels(shown.view.page()).count("Screen Recording"), 2);
    shown.pressContinue();
    const QStringList privacy = labels(shown.view.page());
    // Checked with contains, so the order of the three rows does not matter.
    for (const char* title : {"No account, ever", "Your screen stays on your Wi-Fi", "Your screen is never recorded"})
        EXPECT_TRUE(privacy.contains(title)) << title;
}

TEST(OnboardingView, FiveCapsulesTheCurrentOneSixteenWideInTheAccent)
{
    ScopedAppearance still("light", "1");
    Shown shown;
    StepDots* dots = shown.view.stepDots();
    EXPECT_EQ(dots->total(), 5);
    shown.pressContinue();
    shown.pressContinue();
    ASSERT_EQ(dots->current(), 2);  // Reduce Motion: no spring, the capsules are where they end
    for (int index = 0; index < 5; ++index) {
        const QRectF capsule = dots->capsuleRect(index);
        // Widths 6, 6, 16, 6, 6 with four gaps of 6 give a row 24 + 16 + 24 = 64 wide.
        EXPECT_EQ(capsule.size(), index == 2 ? QSizeF(16, 6) : QSizeF(6, 6)) << index;
        if (index > 0) {
            // QRectF's right() is left plus width, so the gap comes out as exactly 6.0 with no
            // pixel rounding.
            EXPECT_DOUBLE_EQ(capsule.left() - dots->capsuleRect(index - 1).right(), 6.0) << index;
        }
    }
    const QImage picture = dots->grab().toImage();
    const QColor accent = Cockpit::accent.resolve(ColorScheme::light);
    const QPoint middle = dots->capsuleRect(2).center().toPoint();
    // The centre of the current capsule must be the accent exactly, with no blending.
    EXPECT_EQ(picture.pixelColor(middle).rgb(), accent.rgb());
    // A plain capsule is the translucent hairline, nothing like the accent.
    const QColor plain = picture.pixelColor(dots->capsuleRect(0).center().toPoint());
    EXPECT_NE(plain.rgb(), accent.rgb());
}

TEST(OnboardingView, WithMotionTheCapsulesSpringToTheirPlace)
{
    // "0" turns Reduce Motion off, so setCurrent starts springs instead of jumping.
    ScopedAppearance moving("light", "0");
    StepDots dots(5, 0);
    dots.resize(dots.sizeHint());
    dots.setCurrent(1);
    // Read straight after setCurrent, before any tick, the new current capsule has not yet reached
    // its full 16.
    EXPECT_LT(dots.capsuleRect(1).width(), 16.0);  // on its way
    // Each capsule's spring comes to rest on its own tick, so wait for both.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dots.capsuleRect(1).width() == 16.0 && dots.capsuleRect(0).width() == 6.0; }, 3000))
        << dots.capsuleRect(1).width() << " " << dots.capsuleRect(0).width();
}

TEST(OnboardingView, UnderReduceMotionTheHeroStandsStillLargeAndTheBackdropIsStill)
{
    ScopedAppearance still("dark", "1");
    Shown shown;
    PeerHopHero* hero = shown.hero();
    ASSERT_NE(hero, nullptr);
    // Under Reduce Motion the hero does not pulse and every dot holds 1.15, the top of the pulse
    // range.
    EXPECT_FALSE(hero->isPulsing());
    for (int dot = 0; dot < 3; ++dot)
        EXPECT_DOUBLE_EQ(hero->dotScale(dot), 1.15) << dot;
    auto* backdrop = shown.view.findChild<CockpitAurora*>();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->isAnimating());
}

TEST(OnboardingView, WithMotionTheHeroDotsPulseOneAfterAnother)
{
    ScopedAppearance moving("light", "0");
    Shown shown;
    PeerHopHero* hero = shown.hero();
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->isPulsing());
    struct Case {
        int dot;
        double seconds;
        double scale;
    };
    // At 0.35 s the scale, 0.925, lies halfway between 0.7 and 1.15; dot 2 at 0.1 s is still 0.7
    // because its cycle starts only at 0.24 s.
    const Case cases[] = {
        {0, 0.0, 0.7}, {0, 0.35, 0.925}, {0, 0.7, 1.15}, {0, 1.4, 0.7},  // there and back, 0.7 s each way
        {1, 0.12, 0.7}, {1, 0.82, 1.15},                                   // 0.12 s later
        {2, 0.24, 0.7}, {2, 0.94, 1.15}, {2, 0.1, 0.7},                    // 0.24 s later
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PeerHopHero::pulseScale(c.dot, c.seconds), c.scale, 1e-9) << c.dot << " at " << c.seconds;
}

TEST(OnboardingView, TheCardIsAtMost640WideAnd24InFromNarrowerWindows)
{
    ScopedAppearance still("light", "1");
    struct Case {
        int window;
        int card;
    };
    // The card is the window less 24 on each side, capped at 640: 600 gives 552, 688 gives exactly
    // 640, and 1000 is capped at 640.
    for (const Case c : {Case{600, 552}, Case{688, 640}, Case{1000, 640}}) {
        Shown shown(c.window, 700);
        const QRect card = shown.view.card()->geometry();
        EXPECT_EQ(card.width(), c.card) << c.window;
        // Centred: for 1000 the left edge is (1000 − 640) / 2 = 180, and for 600 it is 24.
        EXPECT_EQ(card.left(), (c.window - c.card) / 2) << c.window;
    }
}

}  // namespace
}  // namespace qm
