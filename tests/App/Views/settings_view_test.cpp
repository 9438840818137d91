// The settings window: the reporting switch, the version, and the name section only with a name.

#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/Release.h"
#include "App/Views/SettingsView.h"
#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"
#include "Platform/Settings/Settings.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Reads the raw stored value, so a key that was never written comes back as nullopt and can be
// told apart from an explicit true.
std::optional<bool> storedReporting()
{
    const QSettings settings;
    return settings::storedBool(settings, QStringLiteral("QuillimarchUsageReporting"));
}

// Both collectors are shared singletons, so their state carries from one test to the next unless a
// test sets it.
bool usageCollecting() { return reporting::UsageLog::shared().isCollecting(); }
bool crashesCollecting() { return reporting::CrashReporter::shared().isCollecting(); }

class SettingsViewTest : public ::testing::Test {
protected:
    // Each test starts with the reporting key unwritten.
    void SetUp() override { test::clearSettings(); }
};

TEST_F(SettingsViewTest, TheToggleShowsOnWhenTheSettingWasNeverWritten)
{
    SettingsView view;
    EXPECT_TRUE(view.reportingToggle()->isChecked());
    EXPECT_EQ(storedReporting(), std::nullopt);  // showing it writes nothing
}

// The reports are only written to the program's folder: no text of the switch promises sending.
TEST_F(SettingsViewTest, TheReportingTextsSayTheReportsStayOnThisComputer)
{
    SettingsView view;
    EXPECT_EQ(view.reportingToggle()->text(), "Keep usage and crash reports on this computer");
    auto* section = view.findChild<QGroupBox*>("improvingSection");
    ASSERT_NE(section, nullptr);
    const QList<StyledLabel*> notes = section->findChildren<StyledLabel*>();
    // Exactly one explanatory label in the section, and its text must not contain "sends".
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front()->text().contains("nothing is sent anywhere"));
    EXPECT_FALSE(notes.front()->text().contains("sends"));
}

TEST_F(SettingsViewTest, TheToggleSwitchesBothCollectionsAtOnceInTheSameRun)
{
    // Both collectors start on, so turning them off with the first click shows up in each.
    reporting::UsageLog::shared().setCollecting(true);
    reporting::CrashReporter::shared().setCollecting(true);
    SettingsView view;
    // The first click unchecks the toggle, which stores false and stops both collectors; the
    // second click restores all three.
    view.reportingToggle()->click();
    EXPECT_EQ(storedReporting(), false);
    EXPECT_FALSE(usageCollecting());
    EXPECT_FALSE(crashesCollecting());
    view.reportingToggle()->click();
    EXPECT_EQ(storedReporting(), true);
    EXPECT_TRUE(usageCollecting());
    EXPECT_TRUE(crashesCollecting());
}

TEST_F(SettingsViewTest, ANewWindowShowsTheStoredValue)
{
    {
        // The first window is destroyed at the end of this block; the second one reads the false
        // that the click stored.
        SettingsView first;
        first.reportingToggle()->click();
    }
    SettingsView again;
    EXPECT_FALSE(again.reportingToggle()->isChecked());
}

TEST_F(SettingsViewTest, TheVersionRowJoinsVersionAndBuild)
{
    SettingsView view;
    // The row joins the version and the build as "version (build)".
    EXPECT_EQ(view.versionValue()->text(), QStringLiteral("%1 (%2)").arg(Release::version(), Release::build()));
    EXPECT_EQ(SettingsView::versionText("1.2", "34"), "1.2 (34)");
    // orDash turns an empty string into an em dash, so an unknown version and build read "— (—)".
    EXPECT_EQ(SettingsView::versionText(Release::orDash(""), Release::orDash("")), QStringLiteral("\u2014 (\u2014)"));
}

TEST_F(SettingsViewTest, WithoutANameThereIsNoYouSection)
{
    SettingsView view;
    // Built without a NameBinding, the view creates no name section.
    EXPECT_EQ(view.nameSection(), nullptr);
    for (QGroupBox* section : view.findChildren<QGroupBox*>())
        EXPECT_NE(section->title(), "You");
    QStringList titles;
    for (QGroupBox* section : view.findChildren<QGroupBox*>())
        titles << section->title();
    // The remaining titles in the order findChildren returns them.
    EXPECT_EQ(titles, (QStringList{"Improving Quillimarch", "About"}));
}

TEST_F(SettingsViewTest, GivenANameTheYouSectionEditsItBothWays)
{
    NameState name(QStringLiteral("Studio"));
    // The binding links `name` and the field both ways: typing updates `name`, and setText updates
    // the field.
    SettingsView view{NameBinding(&name)};
    ASSERT_NE(view.nameSection(), nullptr);
    EXPECT_EQ(view.nameSection()->title(), "You");
    auto* field = view.findChild<QLineEdit*>("settingsNameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Studio");
    EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Selecting everything first makes the typed text replace "Studio" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "Desk");
    EXPECT_EQ(name.text(), "Desk");
    name.setText("Kitchen");
    EXPECT_EQ(field->text(), "Kitchen");
}

}  // namespace
}  // namespace qm
