// Stored settings that views bind: every reader of a key hears a real change, once.

#include "Platform/Settings/StoredSetting.h"
#include "support/TestEnvironment.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm {
namespace {

class StoredSettingTest : public ::testing::Test {
protected:
    // Each test starts with no stored keys, so fallbacks and signal counts don't depend on earlier
    // tests.
    void SetUp() override { test::clearSettings(); }
};

TEST_F(StoredSettingTest, AWriteReachesEveryReaderOfTheKeyAndNoOther)
{
    StoredBool writer("ShowMonitor", false);
    StoredBool reader("ShowMonitor", false);
    StoredBool other("HasOnboarded", false);
    QSignalSpy readerSpy(&reader, &StoredSetting::changed);
    QSignalSpy writerSpy(&writer, &StoredSetting::changed);
    QSignalSpy otherSpy(&other, &StoredSetting::changed);
    writer.setValue(true);
    EXPECT_TRUE(reader.value());
    EXPECT_TRUE(writer.value());
    // The writer is also a reader of its own key, so both ShowMonitor objects signal once, and the
    // HasOnboarded object never does.
    EXPECT_EQ(readerSpy.count(), 1);
    EXPECT_EQ(writerSpy.count(), 1);
    EXPECT_EQ(otherSpy.count(), 0);
    // The same value again is no change.
    reader.setValue(true);
    EXPECT_EQ(readerSpy.count(), 1);
    EXPECT_EQ(writerSpy.count(), 1);
}

TEST_F(StoredSettingTest, NothingStoredOrSomethingElseStoredGivesTheFallback)
{
    // With nothing stored, the fallback true comes back.
    EXPECT_TRUE(StoredBool("QuillimarchUsageReporting", true).value());
    {
        QSettings settings;
        settings.setValue("QuillimarchUsageReporting", "maybe");
    }
    // A stored string that isn't a boolean is ignored, and the fallback is returned.
    EXPECT_TRUE(StoredBool("QuillimarchUsageReporting", true).value());
    {
        QSettings settings;
        settings.setValue("QuillimarchUsageReporting", "false");  // how INI gives a boolean back
    }
    // A stored "false" overrides the fallback, so the stored value wins over the default.
    EXPECT_FALSE(StoredBool("QuillimarchUsageReporting", true).value());
    EXPECT_EQ(StoredString("ToolbarSpot", "bottom").value(), "bottom");
}

TEST_F(StoredSettingTest, AWriterThatStoresItselfAnnouncesTheKey)
{
    StoredString spot("ToolbarSpot", "bottom");
    QSignalSpy spy(&spot, &StoredSetting::changed);
    {
        QSettings settings;
        settings.setValue("ToolbarSpot", "topLeading");
    }
    // A write made straight through QSettings is picked up by bound objects only after announce()
    // names the key; they then reread the stored value.
    StoredSetting::announce("ToolbarSpot");
    EXPECT_EQ(spot.value(), "topLeading");
    EXPECT_EQ(spy.count(), 1);
    // A second announce finds the same value again, so no further signal is sent.
    StoredSetting::announce("ToolbarSpot");  // nothing new
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace qm
