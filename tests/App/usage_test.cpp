/*
 * Checks the usage-reporting switch and the two collectors it drives. Usage::setIsOn stores the
 * setting and turns collecting on or off in the shared UsageLog and CrashReporter, and isOn reads
 * the setting back; a stored false turns it off, while stored values such as "maybe" or 0 count as
 * on. The last two tests configure each collector to a path under the test sandbox, toggle
 * collecting directly and check that a usage event or a crash report is written only while
 * collecting is on.
 */
#include "App/Usage.h"
#include "Platform/Reporting/CrashReporter.h"
#include "Platform/Reporting/UsageLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <csignal>
#include <gtest/gtest.h>

using namespace qm;

TEST(Usage, OnByDefaultAndAStoredFalseStaysFalse)
{
    test::clearSettings();
    EXPECT_TRUE(Usage::isOn());
    Usage::setIsOn(false);
    EXPECT_FALSE(reporting::UsageLog::shared().isCollecting());
    EXPECT_FALSE(reporting::CrashReporter::shared().isCollecting());
    // Read back through a fresh QSettings (INI stores the text "false").
    EXPECT_FALSE(Usage::isOn());
    Usage::setIsOn(true);
    EXPECT_TRUE(Usage::isOn());
    EXPECT_TRUE(reporting::UsageLog::shared().isCollecting());
    EXPECT_TRUE(reporting::CrashReporter::shared().isCollecting());
}

TEST(Usage, AStoredNonBooleanCountsAsOn)
{
    test::clearSettings();
    QSettings().setValue("QuillimarchUsageReporting", "maybe");
    EXPECT_TRUE(Usage::isOn());
    // A stored 0 still reads as on, so only a stored false turns reporting off.
    QSettings().setValue("QuillimarchUsageReporting", 0);
    EXPECT_TRUE(Usage::isOn());
}

TEST(Usage, EventsAreAppendedOnlyWhileOn)
{
    const QString path = test::sandboxRoot() + "/usage/usage.jsonl";
    auto& log = reporting::UsageLog::shared();
    // With collecting off, record writes nothing and does not even create the file at the
    // configured path.
    log.configure(path);
    log.setCollecting(false);
    log.record("sharing_started");
    EXPECT_FALSE(QFile::exists(path));
    log.setCollecting(true);
    log.record("control_granted", {{"granted", 1}});
    log.record("tool_used", {{"tool", "mark"}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each record ends in a newline, so two records split into three pieces; "sharing_started",
    // recorded while off, is absent, so the first line is "control_granted".
    ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value("name").toString(), "control_granted");
    EXPECT_EQ(first.value("params").toObject().value("granted").toInt(), 1);
}

TEST(Usage, CrashReportIsWrittenOnlyWhileOn)
{
    const QString folder = test::sandboxRoot() + "/crashes";
    auto& crash = reporting::CrashReporter::shared();
    crash.configure(folder);
    crash.setCollecting(false);
    // While off, writeReportForTest reports that no report was written.
    EXPECT_FALSE(crash.writeReportForTest(SIGSEGV));
    crash.setCollecting(true);
    ASSERT_TRUE(crash.writeReportForTest(SIGSEGV));
    // Exactly one report file matching crash-*.txt exists after the single write that was allowed.
    const QStringList reports = QDir(folder).entryList({"crash-*.txt"});
    ASSERT_EQ(reports.size(), 1);
    QFile file(folder + "/" + reports[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The report starts with the signal number, 11 for SIGSEGV, followed by a backtrace header.
    EXPECT_TRUE(text.startsWith("signal 11\nbacktrace:\n")) << text.constData();
}
