// The application's entry: the launch steps, the main window's menu and settings window, the
// preview-window registry, the query socket and the quit signals.

#include "App/DesignSystem/DesignTest.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/QuillimarchApp/MainWindow.h"
#include "App/QuillimarchApp/PreviewWindows.h"
#include "App/QuillimarchApp/QuillimarchApp.h"
#include "App/QuillimarchApp/WidgetQuery.h"
#include "App/Views/ContentView/ContentView.h"
#include "App/Views/SettingsView.h"
#include "Platform/Process/QuitSignals.h"
#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace qm {
namespace {

// Clearing the settings before each test means no stored value, such as `HasOnboarded` or the
// usage setting, carries over from an earlier test.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override { test::clearSettings(); }
};

TEST_F(AppTest, LaunchSwitchesBothCollectionsByTheUsageSetting)
{
    struct Case {
        std::optional<QVariant> stored;
        bool collecting;
    };
    // Both the unwritten and the garbled value give "collecting", and the string "false" counts as
    // false. This matches `QVariant::toBool`, where a string is true unless it is empty, "0" or
    // "false".
    const Case cases[] = {{std::nullopt, true}, {QVariant(false), false}, {QVariant(true), true},
                          {QVariant(QStringLiteral("false")), false}, {QVariant(QStringLiteral("garbled")), true}};
    for (const Case& c : cases) {
        // `SCOPED_TRACE` labels each failure with the stored value, or with "(never written)".
        SCOPED_TRACE(c.stored ? c.stored->toString().toStdString() : "(never written)");
        test::clearSettings();
        if (c.stored) {
            QSettings settings;
            // The value is written under the exact key that `launch` reads, before `launch` runs.
            settings.setValue("QuillimarchUsageReporting", *c.stored);
        }
        // The opposite first, so that launch has to switch each one.
        reporting::UsageLog::shared().setCollecting(!c.collecting);
        reporting::CrashReporter::shared().setCollecting(!c.collecting);
        // `launch` receives a folder inside the test sandbox.
        QuillimarchApp::launch(test::sandboxRoot() + QStringLiteral("/app-folder"));
        EXPECT_EQ(reporting::UsageLog::shared().isCollecting(), c.collecting);
        EXPECT_EQ(reporting::CrashReporter::shared().isCollecting(), c.collecting);
    }
}

TEST_F(AppTest, TheMenuHasSettingsAndQuitAndTheSettingsWindowIsOne420WideWithoutYou)
{
    MainWindow window;
    // The menu is found by object name, not by title.
    QMenu* menu = window.menuBar()->findChild<QMenu*>("applicationMenu");
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    // Separators are skipped, so only the two entries count, and "Settings…" ends in a single
    // ellipsis character.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Settings\u2026"), "Quit"}));
    auto* quit = window.findChild<QAction*>("quitAction");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // An application-wide shortcut makes Ctrl+Q work while another top-level window, such as the
    // settings window, has focus.
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    QSignalSpy quitting(&window, &MainWindow::quitRequested);
    quit->trigger();
    EXPECT_EQ(quitting.count(), 1);
    // The count goes from 1 to 2, so closing the window emits `quitRequested` just as the action
    // does.
    window.close();  // closing the window asks to quit too
    EXPECT_EQ(quitting.count(), 2);

    window.findChild<QAction*>("settingsAction")->trigger();
    SettingsView* settings = window.settings();
    ASSERT_NE(settings, nullptr);
    // `showSettings` hands back the window the action already opened instead of making a second
    // one.
    EXPECT_EQ(window.showSettings(), settings);  // one settings window
    EXPECT_EQ(settings->width(), 420);
    EXPECT_EQ(settings->nameSection(), nullptr);
    EXPECT_TRUE(settings->isWindow());
}

TEST_F(AppTest, TheMainWindowHoldsTheRootViewAtItsDefaultSizeAndItsLowerBound)
{
    {
        // The braces end the `QSettings` object before `MainWindow` is constructed.
        QSettings settings;
        settings.setValue("HasOnboarded", true);
    }
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.centralWidget(), window.contentView());
    EXPECT_EQ(window.contentView()->size(), MainWindow::defaultContentSize);
    // The resize asks for less than the lower bound; after the events are processed, the content
    // view is still at least 660 by 540.
    window.resize(200, 200);
    QCoreApplication::processEvents();
    EXPECT_GE(window.contentView()->width(), 660);
    EXPECT_GE(window.contentView()->height(), 540);
}

// Stock widgets in the main window (a picker and its list, the menu) take the tokens of the
// current appearance and follow a switch while they are shown; the settings window keeps the
// platform's colours.
TEST_F(AppTest, StockWidgetsInTheMainWindowTakeTheTokensOfTheAppearanceAndFollowASwitch)
{
    {
        QSettings settings;
        settings.setValue("HasOnboarded", true);
    }
    test::ScopedAppearance light("light");
    MainWindow window;
    // The picker is made a child of the content view, so it takes the main window's palette rather
    // than the settings window's.
    auto* picker = new QComboBox(window.contentView());
    picker->addItems({QStringLiteral("Screen 1"), QStringLiteral("Screen 2")});
    picker->setGeometry(20, 20, 160, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    picker->show();
    // The popup stays open, so its list view must also follow the appearance switch while it is
    // shown.
    picker->showPopup();
    QMenu* menu = window.menuBar()->findChild<QMenu*>("applicationMenu");
    ASSERT_NE(menu, nullptr);
    SettingsView* settings = window.showSettings();

    // The window starts in light, so dark comes first to force a real switch, and light then
    // switches back.
    for (const char* name : {"dark", "light"}) {
        SCOPED_TRACE(name);
        test::ScopedAppearance appearance(name);
        const ColorScheme scheme = Appearance::shared().scheme();
        const QColor canvas = Cockpit::canvas.resolve(scheme);
        const QColor ink = Cockpit::ink.resolve(scheme);
        const QColor field = Cockpit::surfaceElevated.resolve(scheme);

        EXPECT_EQ(picker->palette().color(QPalette::Button), field);
        EXPECT_EQ(picker->palette().color(QPalette::ButtonText), ink);
        EXPECT_EQ(picker->palette().color(QPalette::Highlight), Cockpit::accent.resolve(scheme));
        const QPalette list = picker->view()->palette();
        EXPECT_EQ(list.color(QPalette::Base), Cockpit::surface.resolve(scheme));
        EXPECT_EQ(list.color(QPalette::Text), ink);
        EXPECT_EQ(menu->palette().color(QPalette::Window), canvas);
        EXPECT_EQ(menu->palette().color(QPalette::WindowText), ink);

        // Drawn: most of the picker's face is dark in dark and light in light.
        const QImage face = picker->grab().toImage();
        std::vector<int> lightness;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                lightness.push_back(face.pixelColor(x, y).lightness());
        // `nth_element` only moves the middle value into place, which is enough to read the median
        // lightness (0–255) of the grabbed face.
        std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 2, lightness.end());
        const int median = lightness[lightness.size() / 2];
        if (scheme == ColorScheme::dark)
            EXPECT_LT(median, 60);
        else
            EXPECT_GT(median, 200);

        // The settings window keeps the application palette in both appearances.
        EXPECT_EQ(settings->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    }
    picker->hidePopup();
}

TEST_F(AppTest, APreviewWindowPerDisplayOpeningAnOpenOneRaisesIt)
{
    PreviewWindows previews;
    QWidget* first = previews.open(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Extended screen");
    EXPECT_EQ(first->size(), PreviewWindows::defaultSize);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    // No content factory is set, so the window has no children.
    EXPECT_TRUE(first->findChildren<QWidget*>().isEmpty());  // no content yet: an empty window
    EXPECT_EQ(previews.open(7), first);
    EXPECT_EQ(previews.count(), 1u);
    QWidget* second = previews.open(9);
    EXPECT_NE(second, first);
    EXPECT_EQ(previews.count(), 2u);
    first->close();  // deletes itself
    QCoreApplication::processEvents();
    // `sendPostedEvents` with `DeferredDelete` runs the pending deletion, so the registry sees
    // that the closed window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(previews.window(7), nullptr);
    EXPECT_EQ(previews.count(), 1u);
    QWidget* again = previews.open(7);
    EXPECT_NE(again, nullptr);
    // After the deletion, opening display 7 makes a new window, and the count returns to 2.
    EXPECT_EQ(previews.count(), 2u);
}

TEST_F(AppTest, APreviewWindowShowsWhatTheFactoryMakesForItsDisplay)
{
    PreviewWindows previews;
    std::optional<std::uint32_t> asked;
    // The factory receives the display id and the preview window, which it uses as the parent of
    // the widget it returns.
    previews.setContentFactory([&](std::optional<std::uint32_t> display, QWidget* window) -> QWidget* {
        asked = display;
        return new QLabel(QStringLiteral("display"), window);
    });
    QWidget* window = previews.open(42);
    EXPECT_EQ(asked, 42u);
    EXPECT_NE(window->findChild<QLabel*>(), nullptr);
}

TEST_F(AppTest, TheQuerySocketSaysWhereANamedWidgetIsAndWhatItShows)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QGroupBox(QStringLiteral("About"));
    box->setObjectName("aboutBox");
    auto* inner = new QVBoxLayout(box);
    auto* label = new QLabel(QStringLiteral("Version 1.0"));
    label->setObjectName("version");
    inner->addWidget(label);
    layout->addWidget(box);
    auto* hidden = new QLabel(QStringLiteral("hidden"));
    hidden->setObjectName("hiddenLabel");
    layout->addWidget(hidden);
    hidden->hide();
    window.setWindowTitle("Probe");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // `answer` takes a text command, `find` followed by an object name, and replies with a JSON
    // object.
    const QJsonObject found = WidgetQuery::answer("find version");
    EXPECT_TRUE(found["found"].toBool());
    EXPECT_TRUE(found["visible"].toBool());
    EXPECT_EQ(found["text"].toString(), "Version 1.0");
    // `x` and `y` are in global screen coordinates, not relative to the window.
    const QPoint topLeft = label->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(found["x"].toInt(), topLeft.x());
    EXPECT_EQ(found["y"].toInt(), topLeft.y());
    EXPECT_EQ(found["width"].toInt(), label->width());
    EXPECT_EQ(found["window"].toString(), "Probe");
    // A container answers with `texts`, an array of the texts of its descendants.
    EXPECT_EQ(WidgetQuery::answer("find aboutBox")["texts"].toArray(), QJsonArray{"Version 1.0"});
    EXPECT_FALSE(WidgetQuery::answer("find hiddenLabel")["visible"].toBool());
    EXPECT_FALSE(WidgetQuery::answer("find nothing")["found"].toBool());
    // Only read-only commands are served; `click` returns an object with an `error` key.
    EXPECT_TRUE(WidgetQuery::answer("click version").contains("error"));  // it only answers
    EXPECT_FALSE(WidgetQuery::answer("list")["widgets"].toArray().isEmpty());

    // The same over the socket.
    const QString path = test::sandboxRoot() + QStringLiteral("/query.sock");
    QString error;
    auto query = WidgetQuery::listen(path, &error);
    ASSERT_NE(query, nullptr) << error.toStdString();
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    // The protocol is line-based: one newline-terminated command in, one line of JSON out.
    socket.write("find version\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.canReadLine(); }, 2000));
    EXPECT_TRUE(socket.readLine().contains("\"Version 1.0\""));
}

TEST_F(AppTest, TheQuerySaysAPickersChoiceAndWhatAPaintedWidgetSaysToAssistiveTechnologies)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new QComboBox;
    picker->setObjectName("picker");
    picker->addItems({"Left", "Right"});
    picker->setCurrentIndex(1);
    auto* painted = new QWidget;  // paints its own text
    painted->setObjectName("painted");
    painted->setAccessibleName("Tablet");
    auto* described = new QWidget;
    described->setObjectName("described");
    described->setAccessibleDescription("DUMMY0: 1 watching");
    layout->addWidget(picker);
    layout->addWidget(painted);
    layout->addWidget(described);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A picker answers with its current item's text.
    EXPECT_EQ(WidgetQuery::answer("find picker")["text"].toString(), "Right");
    // A widget that paints its own text answers with its accessible name, or with its accessible
    // description when it has only that.
    EXPECT_EQ(WidgetQuery::answer("find painted")["text"].toString(), "Tablet");
    EXPECT_EQ(WidgetQuery::answer("find described")["text"].toString(), "DUMMY0: 1 watching");
}

TEST_F(AppTest, TheQueryFindsTheNamedEntriesOfAnOpenMenuWhereTheMenuShowsThem)
{
    QMenu menu;
    menu.addAction("Heading")->setEnabled(false);
    QAction* entry = menu.addAction("Save this setup\u2026");
    entry->setObjectName("savePreset");
    QAction* off = menu.addAction("Forget");
    off->setObjectName("forget");
    off->setEnabled(false);
    // The menu is not yet open, so its entries are not found at all.
    EXPECT_FALSE(WidgetQuery::answer("find savePreset")["found"].toBool());  // closed menus show nothing

    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QJsonObject found = WidgetQuery::answer("find savePreset");
    EXPECT_TRUE(found["visible"].toBool());
    EXPECT_TRUE(found["enabled"].toBool());
    EXPECT_EQ(found["text"].toString(), "Save this setup\u2026");
    const QRect shown = menu.actionGeometry(entry).translated(menu.mapToGlobal(QPoint(0, 0)));
    // An entry's rectangle is the action's geometry inside the menu, moved to global coordinates.
    EXPECT_EQ(QRect(found["x"].toInt(), found["y"].toInt(), found["width"].toInt(), found["height"].toInt()), shown);
    EXPECT_FALSE(WidgetQuery::answer("find forget")["enabled"].toBool());
    const QJsonArray listed = WidgetQuery::answer("list")["widgets"].toArray();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const QJsonValue& w) { return w["name"] == "savePreset"; }));
    menu.close();
    // Once the menu closes, its entries stop being found.
    EXPECT_FALSE(WidgetQuery::answer("find savePreset")["found"].toBool());
}

TEST_F(AppTest, TheQuerySocketOpensOnlyWhenTheEnvironmentNamesIt)
{
    test::ScopedEnv unset(WidgetQuery::environmentVariable, nullptr);
    QString error;
    EXPECT_EQ(WidgetQuery::fromEnvironment(&error), nullptr);
    // Leaving the variable unset is not an error: there is no socket and the error text stays
    // empty.
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(AppTest, SigtermAndSigintBecomeAQuitOnTheEventLoop)
{
    int quits = 0;
    {
        QuitSignals signals_([&] { ++quits; });
        // `raise` delivers the signal at once, but the callback runs later on the event loop,
        // which is why the test waits with `qWaitFor`.
        std::raise(SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
        std::raise(SIGINT);
        EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 2; }, 2000));
    }
}

}  // namespace
}  // namespace qm
