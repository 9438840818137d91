/*
 * Tests for FlightRecorder, which turns rows into CSV lines in a file named after the wall clock,
 * or hands them unchanged to an uploader, depending on the Collect switches. Recording gives each
 * test a fresh sandbox folder, a ManualClock fixed at a known wall time, and keeps what the
 * recorder logs and uploads. Files are read only after drain() or shutdown(). Other tests cover
 * escaping, runs started in the same second, unwritable folders, a full disk and rows sent after
 * shutdown.
 */
#include "App/FlightRecorder/FlightRecorder.h"
#include "support/Switches.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include <sys/resource.h>

using namespace qm;
using test::switches;

namespace {

// A recorder writing into a fresh folder of the sandbox, with what it logs and uploads kept.
struct Recording {
    // The static serial gives each Recording its own recorder-N folder. The log callback joins
    // subject and detail with ": ", and log() reads under the same lock.
    explicit Recording(Collect collect, QString name = QStringLiteral("flight"))
        : folder(QDir(test::sandboxRoot()).filePath(QStringLiteral("recorder-%1/%2").arg(++serial).arg(name))),
          recorder(collect, clock, folder,
                   [this](diagnostics::Category, const QString& subject, const QString& detail) {
                       std::lock_guard guard(lock);
                       logged.push_back(subject + ": " + detail);
                   },
                   [this](const FlightRow& row) { uploaded.push_back(row); })
    {
    }

    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    // A missing file gives an empty list. Splitting after the final newline leaves a trailing
    // empty entry, so a header plus N rows gives N+2 lines.
    QStringList lines(const QString& file) const
    {
        QFile f(QDir(folder).filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    }

    std::vector<QString> log()
    {
        std::lock_guard guard(lock);
        return logged;
    }

    static inline int serial = 0;
    // A wall time of 10:30:05 names the file flight-20261214-103005.csv, and advancing the clock
    // moves the wall time with it: 0.25 s adds 250 ms and 2 s gives 103007.
    ManualClock clock{1000.0, QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5), Qt::LocalTime)};
    QString folder;
    std::mutex lock;  // guards logged
    std::vector<QString> logged;
    std::vector<FlightRow> uploaded;  // handed over on the caller's thread
    // Members are built in declaration order, so the recorder comes last, after the clock and
    // folder it is given, and is destroyed first.
    FlightRecorder recorder;
};

}  // namespace

// The listed switches are the ones turned on; with neither flightFile nor flightUpload among them,
// row() calls none of its column callables and creates no folder.
TEST(FlightRecorder, WithBothSwitchesOffNothingIsBuiltOrCreated)
{
    Recording r(switches({&Collect::log, &Collect::cursorProbe}));
    int calls = 0;
    auto column = [&] { ++calls; return QString("x"); };
    r.recorder.row("event", column, column, column, column, column, column);
    r.recorder.drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(QDir(r.folder).exists());
    EXPECT_TRUE(r.uploaded.empty());
}

// The first column is wall milliseconds since the epoch. Empty columns leave trailing commas, and
// the file is announced in the log once.
TEST(FlightRecorder, WritesTheHeaderThenOneLinePerRow)
{
    Recording r(switches({&Collect::flightFile}));
    r.recorder.row("sent", "2", "1500", "0", "1", "3", "");
    r.clock.advance(0.25);
    r.recorder.row("frame", "ann", QString::number(17), QString::number(-12), "0", "", "");
    r.recorder.drain();

    ASSERT_EQ(r.files(), QStringList{"flight-20261214-103005.csv"});
    const qint64 ms = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5), Qt::LocalTime).toMSecsSinceEpoch();
    EXPECT_EQ(r.lines(r.files()[0]),
              (QStringList{"ms,kind,a,b,c,d,e,f", QString::number(ms) + ",sent,2,1500,0,1,3,",
                           QString::number(ms + 250) + ",frame,ann,17,-12,0,,", ""}));
    EXPECT_TRUE(r.uploaded.empty()) << "upload switch off";
    const auto log = r.log();
    ASSERT_EQ(log.size(), 1u) << "announced once";
    EXPECT_EQ(log[0], "flight: recording to " + r.folder + "/flight-20261214-103005.csv");
}

// In the file, a comma in a column becomes ';', and newline, carriage return and backslash are
// escaped, so the text backslash-n becomes \\n. section(',', 1) drops the ms field.
TEST(FlightRecorder, AColumnCannotSplitOrForgeARow)
{
    Recording r(switches({&Collect::flightFile, &Collect::flightUpload}));
    const FlightColumns columns{"a,b", "line\nbreak", "cr\rhere", "back\\slash", "\\n", "1,\n2,3,4,5,6"};
    r.recorder.write("event", columns);
    r.recorder.drain();
    const QStringList lines = r.lines(r.files().value(0));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].section(',', 1), R"(event,a;b,line\nbreak,cr\rhere,back\\slash,\\n,1;\n2;3;4;5;6)");
    ASSERT_EQ(r.uploaded.size(), 1u);
    EXPECT_EQ(r.uploaded[0].kind, "event");
    EXPECT_EQ(r.uploaded[0].columns, columns) << "the uploader gets the texts unchanged";
    EXPECT_EQ(r.uploaded[0].ms, r.clock.wallNow().toMSecsSinceEpoch());
}

// A second and third run in the same second get -2 and -3. Because '-' sorts before '.', those
// names list before the plain one.
TEST(FlightRecorder, RunsStartedInTheSameSecondKeepTheirOwnFiles)
{
    Recording first(switches({&Collect::flightFile}));
    const QString folder = first.folder;
    first.recorder.row("event", "one", "", "", "", "", "");
    first.recorder.drain();
    // Two more recorders on the same folder and the same second.
    auto again = [&](const char* text) {
        ManualClock clock{1000.0, first.clock.wallNow()};
        FlightRecorder recorder(switches({&Collect::flightFile}), clock, folder, {}, {});
        recorder.row("event", text, "", "", "", "", "");
        recorder.shutdown();
    };
    again("two");
    again("three");
    EXPECT_EQ(first.files(), (QStringList{"flight-20261214-103005-2.csv", "flight-20261214-103005-3.csv",
                                          "flight-20261214-103005.csv"}));
    EXPECT_TRUE(first.lines("flight-20261214-103005.csv").value(1).contains(",event,one,"));
    EXPECT_TRUE(first.lines("flight-20261214-103005-2.csv").value(1).contains(",event,two,"));
    EXPECT_TRUE(first.lines("flight-20261214-103005-3.csv").value(1).contains(",event,three,"));
}

// A plain file where the parent folder belongs makes creation fail, and both rows are dropped
// without a log line. Once it is removed, a retry 2 s later creates a file named 103007 holding
// only the later rows.
TEST(FlightRecorder, AnUnwritableFolderDropsRowsAndRetries)
{
    Recording r(switches({&Collect::flightFile}));
    // A plain file where the folder's parent should be: nothing can be created below it.
    const QString parent = QFileInfo(r.folder).path();
    QDir().mkpath(QFileInfo(parent).path());
    {
        QFile blocker(parent);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    r.recorder.row("event", "lost", "", "", "", "", "");
    r.recorder.row("event", "lost too", "", "", "", "", "");
    r.recorder.drain();
    EXPECT_TRUE(r.log().empty());

    ASSERT_TRUE(QFile::remove(parent));
    r.clock.advance(2);
    r.recorder.row("event", "kept", "", "", "", "", "");
    r.recorder.row("event", "kept too", "", "", "", "", "");
    r.recorder.drain();
    ASSERT_EQ(r.files(), QStringList{"flight-20261214-103007.csv"});
    const QStringList lines = r.lines(r.files()[0]);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(",event,kept,"));
    EXPECT_TRUE(lines[2].contains(",event,kept too,"));
    EXPECT_EQ(r.log().size(), 1u);
}

// Makes every write to a file of this process fail, as a full disk does, for its lifetime.
class NoRoomForFiles {
public:
    // A soft file-size limit of 0 makes every write fail. SIGXFSZ is ignored because its default
    // action ends the process. Keeping rlim_max lets the old limit be restored.
    NoRoomForFiles()
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, previous_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    }
    ~NoRoomForFiles()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

// Creating the file needs no room, so one file exists even after a second passes. Once there is
// room, that same file gets the header and then only the row written afterwards.
TEST(FlightRecorder, AFullDiskKeepsOneFileAndItsRowsFollowOnceThereIsRoom)
{
    Recording r(switches({&Collect::flightFile}));
    {
        NoRoomForFiles full;
        r.recorder.row("event", "lost", "", "", "", "", "");
        r.recorder.drain();
        r.clock.advance(1);
        r.recorder.row("event", "lost too", "", "", "", "", "");
        r.recorder.drain();
    }
    EXPECT_EQ(r.files(), QStringList{"flight-20261214-103005.csv"});
    r.recorder.row("event", "kept", "", "", "", "", "");
    r.recorder.drain();
    ASSERT_EQ(r.files(), QStringList{"flight-20261214-103005.csv"});
    const QStringList lines = r.lines(r.files()[0]);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], FlightRecorder::header);
    EXPECT_TRUE(lines[1].contains(",event,kept,"));
    EXPECT_EQ(r.log().size(), 1u);
}

// With cursorProbe on, a row does not reach the uploader even though the upload switch is on.
// Without it, the row is uploaded but no folder is created, since the file switch is off.
TEST(FlightRecorder, CursorProbeKeepsRowsFromTheUploader)
{
    Recording probe(switches({&Collect::flightUpload, &Collect::cursorProbe}));
    probe.recorder.row("probesent", "1", "0.5", "0.5", "", "", "");
    EXPECT_TRUE(probe.uploaded.empty());

    Recording plain(switches({&Collect::flightUpload}));
    plain.recorder.row("sent", "1", "2", "3", "4", "5", "");
    plain.recorder.drain();
    EXPECT_EQ(plain.uploaded.size(), 1u);
    EXPECT_FALSE(QDir(plain.folder).exists()) << "file switch off";
}

// All 100 queued rows are written on shutdown: header, 100 rows and the trailing empty entry make
// 102. A row after shutdown is dropped, and a second shutdown changes nothing.
TEST(FlightRecorder, ShutdownWritesWhatWasQueuedAndDropsLaterRows)
{
    Recording r(switches({&Collect::flightFile}));
    for (int i = 0; i < 100; ++i)
        r.recorder.row("sent", QString::number(i), "", "", "", "", "");
    r.recorder.shutdown();
    EXPECT_EQ(r.lines(r.files().value(0)).size(), 102);
    r.recorder.row("sent", "after", "", "", "", "", "");
    r.recorder.drain();
    r.recorder.shutdown();
    EXPECT_EQ(r.lines(r.files().value(0)).size(), 102);
}
