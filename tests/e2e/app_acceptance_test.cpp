// The application as a person meets it: two real instances, one per test host, on one private
// X server, driven by X input only (see fixtures/AppHarness.h).

#include "fixtures/AppHarness.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

const QStringList kPageHeadings{QStringLiteral("Quillimarch"), QStringLiteral("One computer, two ways to share"),
                                QStringLiteral("Point, draw, react"), QStringLiteral("Screen Recording"),
                                QStringLiteral("No login, ever")};

// The accent of the light appearance, in which the choices' symbols are drawn.
constexpr QRgb kAccentLight = 0xE5484D;

bool containsAll(const QStringList& shown, const QStringList& wanted)
{
    for (const QString& text : wanted)
        if (!shown.contains(text))
            return false;
    return true;
}

bool chooserShows(const AppInstance& app)
{
    const auto chooser = app.find(QStringLiteral("chooser"));
    if (!chooser || !chooser->visible)
        return false;
    const bool version = std::any_of(chooser->texts.begin(), chooser->texts.end(), [](const QString& text) {
        return text.startsWith(QLatin1String("VERSION "));
    });
    return version && containsAll(chooser->texts, {QStringLiteral("Quillimarch"), QStringLiteral("OTHERS SEE YOU AS"),
                                                   QStringLiteral("Share my screen"), QStringLiteral("Watch someone")});
}

// Goes through the five pages with Continue, then "Got it", checking each page as it comes.
void clickThroughOnboarding(AppHarness& harness, const AppInstance& app)
{
    const QString who = app.label();
    ASSERT_TRUE(harness.step(who + " shows the onboarding's first page", [&] {
        return app.shows(QStringLiteral("onboarding")) && app.shows(QStringLiteral("pageHeading"), kPageHeadings[0])
            && app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Continue"));
    })) << harness.report();
    for (int page = 1; page < kPageHeadings.size(); ++page) {
        ASSERT_TRUE(harness.clickWidget(app, QStringLiteral("onboardingContinue")));
        ASSERT_TRUE(harness.step(who + " shows onboarding page " + QString::number(page + 1), [&] {
            return app.shows(QStringLiteral("pageHeading"), kPageHeadings[page]);
        })) << harness.report();
    }
    ASSERT_TRUE(harness.step(who + " offers \"Got it\" on the last page", [&] {
        return app.shows(QStringLiteral("onboardingContinue"), QStringLiteral("Got it"));
    })) << harness.report();
    ASSERT_TRUE(harness.clickWidget(app, QStringLiteral("onboardingContinue")));
    ASSERT_TRUE(harness.step(who + " shows the chooser", [&] { return chooserShows(app); })) << harness.report();
    // What the X server shows there: the share choice's symbol in the accent.
    ASSERT_TRUE(harness.step(who + "'s chooser is on the screen", [&] {
        const auto choice = app.find(QStringLiteral("shareChoice"));
        return choice && choice->visible && AppHarness::countNear(harness.screenshot(choice->rect), kAccentLight, 40) > 40;
    })) << harness.report();
}

// Quits with Ctrl+Q in the instance's window; the instance and everything it started end.
void quitWithCtrlQ(AppHarness& harness, AppInstance& app)
{
    const QString who = app.label();
    // A click on the backdrop gives the window the keyboard, as a person would.
    const auto stage = app.find(QStringLiteral("stage"));
    ASSERT_TRUE(stage && stage->visible) << who.toStdString();
    ASSERT_TRUE(harness.click(stage->rect.topLeft() + QPoint(12, 12)));
    ASSERT_TRUE(harness.key(QStringLiteral("ctrl+q")));
    ASSERT_TRUE(harness.step(who + " quits on Ctrl+Q", [&] { return !app.isRunning(); })) << harness.report();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
    ASSERT_TRUE(harness.step(who + " leaves no process behind", [&] { return harness.processesIn(app.host()).empty(); }))
        << harness.report();
}

TEST(AppAcceptance, FirstLaunchThenShareAsStudioWatchFromTheOtherHostAndQuit)
{
    QString whyNot;
    auto harness = AppHarness::start(&whyNot);
    if (!harness)
        GTEST_SKIP() << "skipped: " << whyNot.toStdString();

    AppInstance& host = harness->launch('a', QStringLiteral("host"), {10, 10});
    AppInstance& viewer = harness->launch('b', QStringLiteral("viewer"), {800, 10});

    clickThroughOnboarding(*harness, host);
    if (HasFatalFailure())
        return;
    clickThroughOnboarding(*harness, viewer);
    if (HasFatalFailure())
        return;

    // The host names itself "Studio" and shares.
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("nameField")));
    ASSERT_TRUE(harness->key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(harness->type(QStringLiteral("Studio")));
    ASSERT_TRUE(harness->step("the host's name field reads Studio", [&] {
        return host.shows(QStringLiteral("nameField"), QStringLiteral("Studio"));
    })) << harness->report();
    ASSERT_TRUE(harness->clickWidget(host, QStringLiteral("shareChoice")));
    ASSERT_TRUE(harness->step("the host shows its sharing screen", [&] { return host.shows(QStringLiteral("shareView")); }))
        << harness->report();

    // The other host sees it on the network under that name.
    const QRegularExpression studio(QStringLiteral("^=;[^;]*;[^;]*;Studio;_quillimarch\\._tcp;"),
                                    QRegularExpression::MultilineOption);
    ASSERT_TRUE(harness->step("avahi-browse in the other host finds Studio", [&] {
        const auto found = harness->runIn('b', {QStringLiteral("avahi-browse"), QStringLiteral("-rpt"),
                                                QStringLiteral("_quillimarch._tcp")});
        return found && studio.match(*found).hasMatch();
    })) << harness->report();

    // The viewer watches: it browses and lists the host.
    ASSERT_TRUE(harness->clickWidget(viewer, QStringLiteral("watchChoice")));
    ASSERT_TRUE(harness->step("the viewer browses and finds Studio", [&] {
        const auto screen = viewer.find(QStringLiteral("watchView"));
        return screen && screen->visible && screen->texts.join('\n').contains(QStringLiteral("Studio"));
    })) << harness->report();

    quitWithCtrlQ(*harness, host);
    if (HasFatalFailure())
        return;
    quitWithCtrlQ(*harness, viewer);
}

}  // namespace
}  // namespace qm::test
