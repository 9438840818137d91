/*
 * Tests launch option lookup, device naming and release text. Launch::value prefers a set,
 * non-empty environment variable, used as it is, and otherwise falls back to the trimmed QSettings
 * value; a blank or wrongly typed value counts as absent. Launch::flag maps words to booleans.
 * DeviceName::current() prefers QV_NAME, then the stored DisplayName, then the host name with
 * ".local" labels removed. set() trims the name, keeps at most forty user-perceived characters and
 * does not store it while a name is pinned.
 */
#include "App/DeviceName.h"
#include "App/Launch.h"
#include "App/Release.h"
#include "support/TestEnvironment.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::ScopedEnv;

class LaunchTest : public ::testing::Test {
protected:
    // Settings are cleared before each test so values stored by one test don't leak into the next.
    void SetUp() override { test::clearSettings(); }
    void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        // sync() writes the value out so the code under test, reading through its own QSettings,
        // sees it.
        settings.sync();
    }
};

TEST_F(LaunchTest, EmptyEnvironmentFallsBackToTrimmedDefault)
{
    // An empty environment value counts as unset, so the trimmed stored value is used.
    ScopedEnv env("QV_NAME", "");
    store("QVName", " Ann\t");
    EXPECT_EQ(Launch::value("QV_NAME", "QVName"), QString("Ann"));
}

TEST_F(LaunchTest, EnvironmentIsUsedUnchanged)
{
    // A set environment value, even one made of spaces, comes back untrimmed, unlike a stored
    // value.
    ScopedEnv env("QV_NAME", "  ");
    store("QVName", "Ann");
    EXPECT_EQ(Launch::value("QV_NAME", "QVName"), QString("  "));
}

TEST_F(LaunchTest, AbsentOrBlankOptionIsAbsent)
{
    ScopedEnv env("QV_START", nullptr);
    EXPECT_EQ(Launch::value("QV_START", "QVStart"), std::nullopt);
    store("QVStart", " \t ");
    EXPECT_EQ(Launch::value("QV_START", "QVStart"), std::nullopt);
    store("QVStart", QVariantList{1, 2});  // a stored value of the wrong type
    EXPECT_EQ(Launch::value("QV_START", "QVStart"), std::nullopt);
}

TEST_F(LaunchTest, FlagsReadAsTheyShould)
{
    struct Case {
        const char* text;
        std::optional<bool> expected;
    };
    // Matching ignores case for 1, yes, on and true. Any other text, including "2" or a leading
    // space, reads as false rather than absent.
    const Case cases[] = {{"1", true}, {"YES", true}, {"On", true},  {"tRuE", true}, {"2", false},
                          {"0", false}, {"no", false}, {"off", false}, {" yes", false}};
    for (const Case& c : cases) {
        ScopedEnv env("QV_COLLECT_LOG", c.text);
        EXPECT_EQ(Launch::flag("QV_COLLECT_LOG", "QVCollectLog"), c.expected) << c.text;
    }
    ScopedEnv unset("QV_COLLECT_LOG", nullptr);
    EXPECT_EQ(Launch::flag("QV_COLLECT_LOG", "QVCollectLog"), std::nullopt);
    // The stored " yes" is trimmed before matching, so it reads as true.
    store("QVCollectLog", " yes");  // user defaults are trimmed
    EXPECT_EQ(Launch::flag("QV_COLLECT_LOG", "QVCollectLog"), true);
}

TEST_F(LaunchTest, DeviceNameChain)
{
    ScopedEnv env("QV_NAME", nullptr);
    EXPECT_EQ(DeviceName::current(), DeviceName::fromHostName(QHostInfo::localHostName()));
    DeviceName::set("  Kitchen Mac\t");
    EXPECT_EQ(DeviceName::current(), "Kitchen Mac");
    // A blank name stores an empty string, and current() falls back to the host name.
    DeviceName::set(" \t ");
    EXPECT_EQ(QSettings().value("DisplayName").toString(), "");
    EXPECT_EQ(DeviceName::current(), DeviceName::fromHostName(QHostInfo::localHostName()));
}

TEST_F(LaunchTest, PinnedNameWinsAndSetLeavesStoredNameAlone)
{
    store("DisplayName", "Stored");
    ScopedEnv env("QV_NAME", "Pinned");
    DeviceName::set("Other");
    EXPECT_EQ(QSettings().value("DisplayName").toString(), "Stored");
    EXPECT_EQ(DeviceName::current(), "Pinned");
}

TEST_F(LaunchTest, HostNameLosesEveryLocal)
{
    // Each lowercase ".local" label is removed, wherever it sits. ".local" alone leaves an empty
    // name.
    EXPECT_EQ(DeviceName::fromHostName("mac.local.lan"), "mac.lan");
    EXPECT_EQ(DeviceName::fromHostName("mac.local"), "mac");
    EXPECT_EQ(DeviceName::fromHostName("mac.LOCAL"), "mac.LOCAL");
    EXPECT_EQ(DeviceName::fromHostName(".local"), "");
}

TEST_F(LaunchTest, SetKeepsFortyUserPerceivedCharacters)
{
    ScopedEnv env("QV_NAME", nullptr);
    DeviceName::set(QString(50, 'a'));
    EXPECT_EQ(QSettings().value("DisplayName").toString(), QString(40, 'a'));

    // Emoji (surrogate pairs, a family joined by ZWJ) and combining accents count as one each.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QString::fromUtf8("e\u0301");
    QString name;
    // 39 accented letters, two code units each, plus two families make 41 characters, so only the
    // first family is kept; left(78) is the accented part.
    for (int i = 0; i < 39; ++i)
        name += accented;
    name += family + family;
    DeviceName::set(name);
    const QString stored = QSettings().value("DisplayName").toString();
    EXPECT_EQ(stored, name.left(39 * 2) + family);
    // A name shorter than the limit comes back whole.
    EXPECT_EQ(DeviceName::firstCharacters("ab", 40), "ab");
}

TEST_F(LaunchTest, LineBreaksAreNotTrimmed)
{
    ScopedEnv env("QV_NAME", nullptr);
    // Trimming removes spaces and tabs but not line breaks, so the "\n" stays.
    DeviceName::set(" a\n ");
    EXPECT_EQ(QSettings().value("DisplayName").toString(), "a\n");
}

TEST(Release, EmptyTextsBecomeADash)
{
    // An empty text becomes a dash, and any other text is returned unchanged.
    EXPECT_EQ(Release::orDash(""), QString::fromUtf8("\u2014"));
    EXPECT_EQ(Release::orDash("1.2"), "1.2");
    // The version is the project's own, in numbers; the build text is the one this build was given.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+(\\.\\d+)?$").match(Release::version()).hasMatch())
        << Release::version().toStdString();
    // build() is the QM_BUILD text passed through orDash().
    EXPECT_EQ(Release::build(), Release::orDash(QStringLiteral(QM_BUILD)));
}
