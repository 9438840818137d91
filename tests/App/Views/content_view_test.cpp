// The root view: onboarding first, then the chooser; beginning and leaving a mode; the launch
// automation; what is stored and what sessions are named.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/DesignTest.h"
#include "App/Release.h"
#include "App/Views/ContentView/Chooser.h"
#include "App/Views/ContentView/ContentView.h"
#include "App/Views/OnboardingView/OnboardingView.h"
#include "Platform/Settings/Settings.h"
#include "support/TestEnvironment.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::ScopedEnv;

// Returns the first visible descendant with that object name, or nullptr, so a test finds
// whichever copy of a widget is on screen.
QWidget* visibleChild(QWidget* root, const QString& name)
{
    for (QWidget* widget : root->findChildren<QWidget*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

void click(QWidget* widget)
{
    // ASSERT_NE in a void helper ends only this helper on failure; the calling test keeps running.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void store(const QString& key, const QVariant& value)
{
    QSettings settings;
    // Writes and syncs the value, then announces the key through StoredSetting, on which the
    // ShowMonitor test relies to see the minimum size change without a new view.
    settings.setValue(key, value);
    settings.sync();
    StoredSetting::announce(key);
}

std::optional<QString> storedName()
{
    const QSettings settings;
    // Reads DisplayName as an optional string, so an absent value can be told apart from one
    // stored empty.
    return settings::storedString(settings, QStringLiteral("DisplayName"));
}

// A root view with stand-ins for its screens and sessions that writes down what happens.
class ContentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings persist between tests, so each test starts from cleared ones.
        test::clearSettings();
        // The share and watch screens are bare widgets that keep the leave callback, and for watch
        // the name binding, so tests can call or inspect them later.
        dependencies.screens.share = [this](Session&, std::function<void()> leave, QWidget* parent) -> QWidget* {
            leaveShare = std::move(leave);
            return new QWidget(parent);
        };
        dependencies.screens.watch = [this](Session&, std::function<void()> leave, NameBinding name,
                                            QWidget* parent) -> QWidget* {
            leaveWatch = std::move(leave);
            watchName = name;
            return new QWidget(parent);
        };
        // Records the role of the session about to be replaced and the name asked for; during
        // construction view is still null, which records idle.
        dependencies.makeSession = [this](const QString& name) {
            // What the session being replaced was doing when the new one is made.
            rolesBefore.push_back(view ? view->session().role() : Session::Role::idle);
            sessionNames << name;
            return loopbackSession(name);
        };
        // Sessions made through makeIdleSession are not recorded, so sessionNames counts only the
        // begun modes.
        dependencies.makeIdleSession = [](const QString& name) { return loopbackSession(name); };
        // With the key loaded the continuation runs at once; otherwise it is queued in
        // waitingForKey until a test runs it by hand.
        dependencies.whenKeyLoaded = [this](QObject*, std::function<void()> then) {
            if (keyLoaded)
                then();
            else
                waitingForKey.push_back(std::move(then));
        };
        dependencies.recordUsage = [this](const QString& event) { usage << event; };
    }

    void TearDown() override { view.reset(); }

    static std::unique_ptr<Session> loopbackSession(const QString& name)
    {
        // Sessions listen on the loopback address only.
        Session::Setup setup;
        setup.listenAddress = QHostAddress(QHostAddress::LocalHost);
        return std::make_unique<Session>(std::move(setup), name);
    }

    ContentView& show(QSize size = {740, 600})
    {
        view = std::make_unique<ContentView>(dependencies);
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();  // the launch automation runs once the stage is up
        return *view;
    }

    void finishOnboarding()
    {
        // Pressing continue once per onboarding step finishes onboarding.
        auto* onboarding = view->findChild<OnboardingView*>();
        ASSERT_NE(onboarding, nullptr);
        for (int page = 0; page < OnboardingView::stepCount; ++page)
            click(onboarding->continueButton());
        QCoreApplication::processEvents();
    }

    ContentView::Dependencies dependencies;
    std::unique_ptr<ContentView> view;
    std::function<void()> leaveShare, leaveWatch;
    NameBinding watchName;
    std::vector<Session::Role> rolesBefore;
    QStringList sessionNames;
    QStringList usage;
    bool keyLoaded = true;
    std::vector<std::function<void()>> waitingForKey;
};

TEST_F(ContentViewTest, FirstLaunchShowsOnlyOnboardingAndFinishingItShowsTheChooserAtOnce)
{
    ContentView& root = show();
    EXPECT_NE(qobject_cast<OnboardingView*>(root.content()), nullptr);
    EXPECT_EQ(visibleChild(&root, "chooser"), nullptr);
    // While onboarding shows, the view sets no minimum size; afterwards the chooser holds it at
    // 660 by 540.
    EXPECT_EQ(root.minimumSize(), QSize(0, 0));

    finishOnboarding();
    EXPECT_NE(qobject_cast<Chooser*>(root.content()), nullptr);
    EXPECT_NE(visibleChild(&root, "chooser"), nullptr);
    const QSettings settings;
    EXPECT_EQ(settings::storedBool(settings, "HasOnboarded"), true);
    EXPECT_EQ(usage, QStringList{"onboarding_finished"});
    EXPECT_EQ(root.minimumSize(), QSize(660, 540));
}

TEST_F(ContentViewTest, LaunchAutomationStartsOnlyShareOrWatchExactlyAndOnlyAfterOnboarding)
{
    struct Case {
        const char* start;
        bool onboarded;
        std::optional<ContentView::Mode> mode;
        Session::Role role;
    };
    // Only exactly "share" or "watch" begins a mode, and only once onboarding is done; a wrong
    // case or another word begins nothing and makes no session.
    const Case cases[] = {
        {"share", true, ContentView::Mode::share, Session::Role::host},
        {"watch", true, ContentView::Mode::watch, Session::Role::viewer},
        {"Share", true, std::nullopt, Session::Role::idle},
        {"browse", true, std::nullopt, Session::Role::idle},
        {nullptr, true, std::nullopt, Session::Role::idle},
        {"watch", false, std::nullopt, Session::Role::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start ? c.start : "(unset)");
        // Settings and the view are rebuilt for each case, so no earlier case's state leaks into
        // it.
        test::clearSettings();
        store("HasOnboarded", c.onboarded);
        ScopedEnv start("QV_START", c.start);
        sessionNames.clear();
        ContentView& root = show();
        EXPECT_EQ(root.mode(), c.mode);
        EXPECT_EQ(root.session().role(), c.role);
        EXPECT_EQ(sessionNames.size(), c.mode ? 1 : 0);
        view.reset();
    }
}

TEST_F(ContentViewTest, UnfinishedOnboardingHoldsTheAutomationUntilItIsFinishedThenBrowsingStarts)
{
    ScopedEnv start("QV_START", "watch");
    ContentView& root = show();
    EXPECT_FALSE(root.mode());
    finishOnboarding();
    EXPECT_EQ(root.mode(), ContentView::Mode::watch);
    EXPECT_EQ(root.session().role(), Session::Role::viewer);
}

TEST_F(ContentViewTest, LeavingStopsTheSessionAndReturnsToTheChooserWithoutStartingAgain)
{
    store("HasOnboarded", true);
    ScopedEnv start("QV_START", "share");
    ContentView& root = show();
    ASSERT_EQ(root.mode(), ContentView::Mode::share);
    ASSERT_TRUE(leaveShare);
    // Leaving stops the session and returns to the chooser; the short wait after it shows the
    // launch automation does not begin share a second time.
    leaveShare();
    QCoreApplication::processEvents();
    EXPECT_FALSE(root.mode());
    EXPECT_EQ(root.session().role(), Session::Role::idle);
    EXPECT_NE(visibleChild(&root, "chooser"), nullptr);
    QTest::qWait(20);
    EXPECT_FALSE(root.mode());
    EXPECT_EQ(sessionNames.size(), 1);
    // A leave of a screen that has gone does nothing to what came after it.
    click(visibleChild(&root, "watchChoice"));
    ASSERT_EQ(root.mode(), ContentView::Mode::watch);
    // The saved leave belongs to the share screen that is gone, so calling it now leaves the watch
    // mode running.
    leaveShare();
    EXPECT_EQ(root.mode(), ContentView::Mode::watch);
    EXPECT_EQ(root.session().role(), Session::Role::viewer);
}

TEST_F(ContentViewTest, BeginStopsTheOldSessionBeforeTheNewOneStarts)
{
    store("HasOnboarded", true);
    ContentView& root = show();
    click(visibleChild(&root, "shareChoice"));
    ASSERT_EQ(root.session().role(), Session::Role::host);
    leaveShare();
    QCoreApplication::processEvents();
    click(visibleChild(&root, "watchChoice"));
    EXPECT_EQ(root.session().role(), Session::Role::viewer);
    // makeSession runs only for begun modes, so the share and watch choices give exactly two
    // entries.
    ASSERT_EQ(rolesBefore.size(), 2u);
    EXPECT_EQ(rolesBefore[0], Session::Role::idle);  // the idle session made with the view
    EXPECT_EQ(rolesBefore[1], Session::Role::idle);  // the host session, stopped on leaving
}

TEST_F(ContentViewTest, BeginWaitsForTheDeviceKey)
{
    store("HasOnboarded", true);
    keyLoaded = false;
    ContentView& root = show();
    click(visibleChild(&root, "shareChoice"));
    // Only the first choice is queued; the second one is ignored while the key is loading.
    click(visibleChild(&root, "watchChoice"));  // a second choice while waiting changes nothing
    EXPECT_FALSE(root.mode());
    EXPECT_TRUE(sessionNames.isEmpty());
    ASSERT_EQ(waitingForKey.size(), 1u);
    // Running the queued continuation begins the first choice, share, and makes its one session.
    waitingForKey.front()();
    EXPECT_EQ(root.mode(), ContentView::Mode::share);
    EXPECT_EQ(sessionNames.size(), 1);
}

TEST_F(ContentViewTest, BeginStoresTheTrimmedNameCutToFortyCharactersAndTheSessionCarriesIt)
{
    store("HasOnboarded", true);
    ScopedEnv name("QV_NAME", nullptr);
    ContentView& root = show();
    // Two whitespace characters, 45 x's and two more: trimming leaves 45 and the cut to forty
    // characters leaves 40.
    const QString typed = QStringLiteral(" \t") + QString(45, QLatin1Char('x')) + QStringLiteral("\t ");
    root.name().set(typed);
    click(visibleChild(&root, "shareChoice"));
    const QString expected(40, QLatin1Char('x'));
    EXPECT_EQ(storedName(), expected);
    EXPECT_EQ(sessionNames, QStringList{expected});
    EXPECT_EQ(root.session().me().displayName(), expected);
    EXPECT_EQ(root.name().get(), typed);  // the field keeps what was typed
}

TEST_F(ContentViewTest, AnEmptiedNameIsStoredEmptyAndTheSessionFallsBackToTheHostName)
{
    store("HasOnboarded", true);
    ScopedEnv name("QV_NAME", nullptr);
    ContentView& root = show();
    root.name().set(QString());
    click(visibleChild(&root, "watchChoice"));
    // An emptied name is stored as an empty string, not removed, while the session takes the
    // placeholder name.
    EXPECT_EQ(storedName(), QString(""));
    EXPECT_EQ(sessionNames, QStringList{Chooser::placeholderName()});
    leaveWatch();
    QCoreApplication::processEvents();
    auto* field = qobject_cast<QLineEdit*>(visibleChild(&root, "nameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->placeholderText(), Chooser::placeholderName());
}

TEST_F(ContentViewTest, APinnedNameIsNotStoredAndSessionsKeepIt)
{
    store("HasOnboarded", true);
    store("DisplayName", "Stored");
    // A name pinned by QV_NAME shows in the field and names the session; editing the field neither
    // changes the session's name nor overwrites the stored one.
    ScopedEnv name("QV_NAME", "Pinned");
    ContentView& root = show();
    EXPECT_EQ(root.name().get(), "Pinned");
    root.name().set("Edited");
    click(visibleChild(&root, "shareChoice"));
    EXPECT_EQ(storedName(), QString("Stored"));
    EXPECT_EQ(sessionNames, QStringList{"Pinned"});
}

TEST_F(ContentViewTest, ANameOverSixtyThreeBytesIsCutAtACharacterBoundaryBeforeTheSessionIsMade)
{
    store("HasOnboarded", true);
    struct Case {
        QString name;
        QString session;
    };
    const QString e = QStringLiteral("\u00E9");           // 2 bytes
    const QString grin = QStringLiteral("\U0001F600");   // 4 bytes
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character, 18 bytes
    // Thirty é make 60 bytes and one emoji would make 64, so both emoji go; 62 + 2 = 64 drops the
    // é; 50 + 18 = 68 drops the whole joined family rather than part of it; 40 bytes fit
    // unchanged.
    const Case cases[] = {
        {e.repeated(30) + grin + grin, e.repeated(30)},              // 68 bytes: the first emoji would make 64
        {QString(62, QLatin1Char('a')) + e, QString(62, QLatin1Char('a'))},
        {QString(50, QLatin1Char('a')) + family, QString(50, QLatin1Char('a'))},  // the family goes whole
        {QString(40, QLatin1Char('a')), QString(40, QLatin1Char('a'))},
    };
    for (const Case& c : cases) {
        ScopedEnv name("QV_NAME", c.name.toUtf8().constData());
        sessionNames.clear();
        ContentView& root = show();
        click(visibleChild(&root, "shareChoice"));
        ASSERT_EQ(sessionNames.size(), 1);
        EXPECT_EQ(sessionNames.front(), c.session);
        // Whatever the case, the session's name never exceeds 63 UTF-8 bytes.
        EXPECT_LE(sessionNames.front().toUtf8().size(), 63);
        view.reset();
    }
}

TEST_F(ContentViewTest, MinimumSizeIsWideOnlyWhileSharingWithTheMonitorShown)
{
    store("HasOnboarded", true);
    store("ShowMonitor", true);
    ContentView& root = show();
    EXPECT_EQ(root.minimumSize(), QSize(660, 540));
    click(visibleChild(&root, "shareChoice"));
    // Sharing with the monitor shown widens the minimum to 1040; turning the setting off and on
    // follows at once, and leaving or watching returns to 660.
    EXPECT_EQ(root.minimumSize(), QSize(1040, 540));
    store("ShowMonitor", false);
    EXPECT_EQ(root.minimumSize(), QSize(660, 540));
    store("ShowMonitor", true);
    EXPECT_EQ(root.minimumSize(), QSize(1040, 540));
    leaveShare();
    EXPECT_EQ(root.minimumSize(), QSize(660, 540));
    click(visibleChild(&root, "watchChoice"));
    EXPECT_EQ(root.minimumSize(), QSize(660, 540));

    // The static rule is checked directly, without a view: with these three arguments it gives 0
    // by 0.
    EXPECT_EQ(ContentView::minimumFor(true, ContentView::Mode::share, true), QSize(0, 0));
}

TEST_F(ContentViewTest, TooShortForTheRoomyChooserTheCompactOneShowsInAScrollArea)
{
    store("HasOnboarded", true);
    ContentView& roomy = show({740, 600});
    auto* chooser = roomy.findChild<Chooser*>();
    ASSERT_NE(chooser, nullptr);
    // At 740 by 600 the roomy chooser is the one chosen.
    EXPECT_EQ(chooser->chosen()->objectName(), "roomyChooser");
    view.reset();

    // The window never gets this short (its content keeps 540); a larger font could need it.
    NameState name;
    // A stand-alone chooser bound to a local name with no-op choices, sized shorter than the
    // window ever gets.
    Chooser tight(NameBinding(&name), [] {}, [] {});
    tight.resize(660, 380);
    tight.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tight));
    auto* scroll = qobject_cast<QScrollArea*>(tight.chosen());
    ASSERT_NE(scroll, nullptr);
    // At 380 high the compact chooser is chosen inside a scroll area whose content is taller than
    // its viewport, while the share choice and version footer stay reachable.
    EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height());  // it scrolls
    EXPECT_NE(visibleChild(&tight, "shareChoice"), nullptr);
    EXPECT_NE(visibleChild(&tight, "versionFooter"), nullptr);
    tight.resize(660, 600);
    // Growing back to 600 high switches to the roomy chooser again.
    EXPECT_EQ(tight.chosen()->objectName(), "roomyChooser");
}

TEST_F(ContentViewTest, TheViewerScreensNameBindingIsTheChoosersFieldBothWays)
{
    store("HasOnboarded", true);
    ContentView& root = show();
    auto* field = qobject_cast<QLineEdit*>(visibleChild(&root, "nameField"));
    ASSERT_NE(field, nullptr);
    field->selectAll();
    // After selectAll the typed text replaces the field's contents, and the root's name follows at
    // once.
    QTest::keyClicks(field, "Tablet");
    EXPECT_EQ(root.name().get(), "Tablet");
    click(visibleChild(&root, "watchChoice"));
    ASSERT_TRUE(watchName.isBound());
    EXPECT_EQ(watchName.get(), "Tablet");
    // Setting the name through the watch screen's binding shows in the chooser's field once the
    // chooser is back.
    watchName.set("Kitchen");
    leaveWatch();
    QCoreApplication::processEvents();
    field = qobject_cast<QLineEdit*>(visibleChild(&root, "nameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Kitchen");
}

TEST_F(ContentViewTest, TheChooserShowsItsTextsAndTheVersion)
{
    store("HasOnboarded", true);
    ContentView& root = show();
    for (const char* name : {"chooserTitle", "nameEyebrow", "footerNote", "versionFooter"})
        EXPECT_NE(visibleChild(&root, name), nullptr) << name;
    EXPECT_EQ(static_cast<QAbstractButton*>(visibleChild(&root, "shareChoice"))->text(), "Share my screen");
    EXPECT_EQ(static_cast<QAbstractButton*>(visibleChild(&root, "watchChoice"))->text(), "Watch someone");
    // The version line puts the release version and then the build in parentheses after VERSION.
    EXPECT_EQ(Chooser::versionLine(), QStringLiteral("VERSION %1 (%2)").arg(Release::version(), Release::build()));
    EXPECT_EQ(visibleChild(&root, "shareChoice")->size(), Choice::size);
    auto* field = qobject_cast<QLineEdit*>(visibleChild(&root, "nameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), Chooser::placeholderName());
    // The name field's container is held to 260 pixels wide at most.
    EXPECT_LE(field->parentWidget()->width(), 260);
}

}  // namespace
}  // namespace qm
