// The monitor panel over a hub of its own on a manual clock: sections in order and moving on
// every tick, the Frames setting, clearing, the log following its newest event and wrapping
// long rows, copying, and saving through a chooser that stands in for the file dialog.

#include "App/DesignSystem/Components/Buttons.h"
#include "App/DesignSystem/Components/StyledLabel.h"
#include "App/DesignSystem/Components/Tags.h"
#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/DiagnosticsPanel/DiagnosticsPanel.h"
#include "App/DiagnosticsPanel/EventLogView.h"
#include "App/DiagnosticsPanel/MonitorSections.h"
#include "support/Switches.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace qm;
using Category = Diagnostics::Category;

namespace {

// Every display is named Screen and its id; the copy test finds Screen 3 in the clipboard through
// this.
QString screenName(std::uint32_t display) { return QStringLiteral("Screen %1").arg(display); }

// Each test gets a fresh hub on a manual clock, so figures change only when a test adds frames or
// reports, or advances the clock and ticks.
class DiagnosticsPanelTest : public ::testing::Test {
protected:
    // The Frames switch is remembered in QSettings; removing it first makes every test start from
    // the default, which is on.
    void SetUp() override { QSettings().remove(DiagnosticsPanel::showFramesKey); }

    // Sized to the panel's column width and shown, with pending events processed, so visibility
    // and layout checks see the settled widget.
    std::unique_ptr<DiagnosticsPanel> makePanel()
    {
        auto panel = std::make_unique<DiagnosticsPanel>(hub_, screenName);
        panel->resize(DiagnosticsPanel::columnWidth, 700);
        panel->show();
        QCoreApplication::processEvents();
        return panel;
    }
    // A chooser that answers with `path`, or cancels when it is empty; counts its questions.
    DiagnosticsPanel::SaveChooser chooser(const QString& path)
    {
        // With an empty path the callback is never called, which the panel takes as a cancel;
        // asked_ counts the question either way.
        return [this, path](QWidget*, std::function<void(const QString&)> chosen) {
            ++asked_;
            if (!path.isEmpty())
                chosen(path);
        };
    }

    // Wall time 10:30:05 at clock 1000.0, which the log shows as 10:30:05.000 for events logged
    // before any advance.
    ManualClock clock_{1000.0, QDateTime(QDate(2026, 3, 1), QTime(10, 30, 5), Qt::LocalTime)};
    Diagnostics hub_{test::switches({&Collect::log, &Collect::frames}), clock_};
    int asked_ = 0;
};

}  // namespace

TEST_F(DiagnosticsPanelTest, SectionsListDisplaysAndViewersInOrderWithTheirFigures)
{
    auto panel = makePanel();
    EXPECT_TRUE(panel->screens()->empty()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->screens()->empty()->text(), "Nothing is being captured.");
    EXPECT_TRUE(panel->viewers()->empty()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->viewers()->empty()->text(), "Nobody is watching.");

    // Display 5 gets one key frame of 40,000 bytes with 3 queued, read as 1 fps, 0.3 Mbit/s
    // (320,000 bits) and a timeline peak of 39 KB. Display 2's first frame is dropped, so Abe is
    // sent only the 500-byte one; the sections sort by id and by name.
    hub_.frame(5, true, 40'000, false, 3, {"Bea"});
    hub_.frame(2, false, 1'000, true, 0, {"Abe"});  // dropped: counts for nobody
    hub_.frame(2, false, 500, false, 0, {"Abe"});
    hub_.tick();
    EXPECT_EQ(panel->screens()->order(), (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(panel->viewers()->order(), (std::vector<QString>{"Abe", "Bea"}));
    EXPECT_FALSE(panel->screens()->empty()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->viewers()->empty()->isVisibleTo(panel.get()));

    monitor::DisplayBlock* five = panel->screens()->block(5);
    EXPECT_EQ(five->name()->text(), "Screen 5");
    QStringList values;
    for (auto* figure : five->figures())
        values << figure->keycap()->text() + " " + figure->unit()->text();
    EXPECT_EQ(values, (QStringList{"1 fps", "0.3 Mbit/s", "1 key", "0 dropped", "3 queued"}));
    // Nonzero queued and dropped counts take the danger tint, while zero keeps ink.
    EXPECT_EQ(five->figures()[4]->keycap()->tint(), Cockpit::danger);   // 3 queued
    EXPECT_EQ(five->figures()[3]->keycap()->tint(), Cockpit::ink);
    EXPECT_EQ(panel->screens()->block(2)->figures()[3]->keycap()->tint(), Cockpit::danger);  // 1 dropped
    EXPECT_EQ(five->timeline()->label(), "peak 39 KB");

    monitor::ViewerBlock* abe = panel->viewers()->block("Abe");
    EXPECT_EQ(abe->verdict()->text(), "waiting for its first report");
    // Before any report Abe counts 0 of the 1 frame sent, and the gap figures stay hidden.
    EXPECT_EQ(abe->counts()->text(), "0 of 1 frames \u00B7 0 KB");
    EXPECT_FALSE(abe->gaps()->isVisibleTo(panel.get()));

    // A display that is no longer published loses its block.
    hub_.forget("Abe");
    hub_.tick();
    // The viewer's block is checked for removal once two ticks have passed after forget.
    hub_.tick();
    EXPECT_EQ(panel->viewers()->order(), (std::vector<QString>{"Bea"}));
}

// What a run without frame records shows while a display streams, after it goes and after a
// viewer comes back with counts from its earlier connection: no figure that cannot be true.
TEST_F(DiagnosticsPanelTest, TheMonitorAfterADisplayGoesAndAfterAReconnect)
{
    // A hub with frame records off still counts frames, so the block shows 30 fps while its
    // timeline reads frames not recorded.
    Diagnostics hub(test::switches({&Collect::log}), clock_);
    DiagnosticsPanel panel(hub, [](std::uint32_t id) { return id == 445 ? QString("Extended 2") : screenName(id); });
    panel.resize(DiagnosticsPanel::columnWidth, 700);
    panel.show();
    for (int i = 0; i < 30; ++i)
        hub.frame(445, i == 0, 10'000, false, 0, {"Ann"});
    // The report's 1599 frames exceed the 30 sent on this connection; the counts line must show 30
    // of 30, never more than were sent.
    hub.reported("Ann", Telemetry{1599, 15990, 40, 20, 0, 0});  // counts from an earlier connection
    hub.tick();
    monitor::DisplayBlock* block = panel.screens()->block(445);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->name()->text(), "Extended 2");
    EXPECT_EQ(block->figures()[0]->keycap()->text(), "30");
    EXPECT_EQ(block->timeline()->label(), "frames not recorded");
    EXPECT_EQ(panel.viewers()->block("Ann")->counts()->text(), "30 of 30 frames \u00B7 300 KB");

    // Logged against display 445 while it still exists; after forgetDisplay its block goes, but
    // the log row keeps the panel's name for it, Extended 2.
    hub.logScreen(Category::screen, 445, "gone after 100ms");
    hub.forgetDisplay(445);
    hub.tick();
    hub.tick();
    EXPECT_EQ(panel.screens()->block(445), nullptr);
    EXPECT_TRUE(panel.screens()->empty()->isVisibleTo(&panel));
    const monitor::EventLogView* log = panel.log();
    ASSERT_GE(log->rowCount(), 1);
    EXPECT_EQ(log->messageText(log->rowCount() - 1), "Extended 2  gone after 100ms");
}

TEST_F(DiagnosticsPanelTest, AStillScreenMovesOnWithEveryTick)
{
    auto panel = makePanel();
    for (int i = 0; i < 30; ++i) {
        hub_.frame(1, false, 10'000, false, 0, {"Ann"});
        // Reports after the 10th and 30th frame give cumulative counts equal to those sent, so the
        // verdict is 100% delivered.
        if (i == 9 || i == 29)
            hub_.reported("Ann", Telemetry{i + 1, 10 * (i + 1), 40, 20, 0, 0});  // all of them arrived
    }
    hub_.tick();
    monitor::ViewerBlock* ann = panel->viewers()->block("Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->verdict()->text(), "100% delivered over the last few seconds");
    monitor::FrameTimeline* timeline = panel->screens()->block(1)->timeline();
    const double width = timeline->canvasRect().width();
    // The newest bar sits at the canvas's right edge, one pixel in.
    EXPECT_DOUBLE_EQ(timeline->bars().front().rect.left(), width - 1);

    // Nothing new arrives: only time passes.
    clock_.advance(4.6);
    // 4.6 s without a report rounds to 5s in the verdict, and the silence is laid on the viewer in
    // the danger colour.
    hub_.tick();
    EXPECT_EQ(ann->verdict()->text(), "no report for 5s \u2014 the viewer, not the network");
    EXPECT_EQ(ann->verdict()->color(), Cockpit::danger);
    clock_.advance(5.4);
    hub_.tick();
    // Ten seconds after the last frame its bar has moved half the canvas width to the left, driven
    // by ticks alone with no new frame.
    EXPECT_DOUBLE_EQ(timeline->bars().front().rect.left(), width / 2 - 1);
}

// Unchecking Frames hides the legend and every timeline but keeps the figures; the inner scope
// destroys the first panel so the second must read the choice back from QSettings.
TEST_F(DiagnosticsPanelTest, FramesSwitchHidesLegendAndTimelinesAndIsRemembered)
{
    hub_.frame(1, true, 1'000, false, 0, {});
    hub_.tick();
    {
        auto panel = makePanel();
        EXPECT_TRUE(panel->showFrames());  // on in a new installation
        EXPECT_TRUE(panel->screens()->legend()->isVisibleTo(panel.get()));
        EXPECT_TRUE(panel->screens()->block(1)->timeline()->isVisibleTo(panel.get()));
        panel->framesToggle()->click();
        EXPECT_FALSE(panel->showFrames());
        EXPECT_FALSE(panel->screens()->legend()->isVisibleTo(panel.get()));
        EXPECT_FALSE(panel->screens()->block(1)->timeline()->isVisibleTo(panel.get()));
        EXPECT_TRUE(panel->screens()->block(1)->figures()[0]->isVisibleTo(panel.get()));
    }
    auto again = makePanel();
    EXPECT_FALSE(again->showFrames());
    EXPECT_FALSE(again->framesToggle()->isChecked());
    EXPECT_FALSE(again->screens()->block(1)->timeline()->isVisibleTo(again.get()));
}

TEST_F(DiagnosticsPanelTest, ClearEmptiesLogAndSectionsAtOnce)
{
    auto panel = makePanel();
    hub_.frame(1, true, 1'000, false, 0, {"Ann"});
    for (int i = 0; i < 200; ++i)
        hub_.log(Category::screen, "screen 1", QStringLiteral("event %1").arg(i));
    hub_.tick();
    ASSERT_EQ(panel->log()->rowCount(), 200);
    panel->log()->verticalScrollBar()->setValue(0);

    // Clear acts at once, without waiting for a tick, on the log and on both sections.
    panel->clearButton()->click();
    EXPECT_EQ(panel->log()->rowCount(), 0);
    EXPECT_EQ(panel->log()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(panel->screens()->empty()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->viewers()->empty()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->screens()->order().empty());
}

TEST_F(DiagnosticsPanelTest, TheLogFollowsItsNewestEventAlsoWhenFull)
{
    // The log is filled to capacity before the panel exists, so the panel's first view starts at
    // the top rather than jumping to the end.
    for (std::size_t i = 0; i < Diagnostics::maxEvents; ++i)
        hub_.log(Category::video, "screen 1", QStringLiteral("frame note %1").arg(i));
    hub_.tick();
    auto panel = makePanel();
    QScrollBar* bar = panel->log()->verticalScrollBar();
    ASSERT_EQ(panel->log()->rowCount(), int(Diagnostics::maxEvents));
    EXPECT_EQ(bar->value(), 0);  // showing the log does not scroll it
    ASSERT_GT(bar->maximum(), 0);

    // The log is full: one more event keeps its length, and the newest row still comes into view.
    hub_.log(Category::error, "presenter", "the last word");
    // At capacity the row count holds at maxEvents, the last row is the new error in the danger
    // colour, and the view scrolls down to it.
    hub_.tick();
    ASSERT_EQ(panel->log()->rowCount(), int(Diagnostics::maxEvents));
    EXPECT_EQ(panel->log()->messageText(panel->log()->rowCount() - 1), "presenter  the last word");
    EXPECT_EQ(panel->log()->categoryColor(panel->log()->rowCount() - 1), Cockpit::danger);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled back to read, a tick that brings nothing new leaves the reader where they are.
    bar->setValue(100);
    // Advancing the clock lets the tick pass time without any new event, and the reader's position
    // of 100 must stay.
    clock_.advance(1);
    hub_.tick();
    EXPECT_EQ(bar->value(), 100);
}

TEST_F(DiagnosticsPanelTest, ALongDetailWrapsWhileTimeAndCategoryStayOnTop)
{
    auto panel = makePanel();
    hub_.log(Category::session, "Ann", "connected");
    // The 180 unbroken x characters force a wrap within the viewport; the row must grow to at
    // least four short-row heights while time and category stay one line high at its top.
    hub_.log(Category::error, "Bob", QStringLiteral("could not reach any of its addresses (") + QString(180, 'x') +
                                         QStringLiteral(") and then gave up after trying every one of them in turn"));
    hub_.tick();
    monitor::EventLogView* log = panel->log();
    const auto shortRow = log->rowParts(0);
    const auto longRow = log->rowParts(1);
    const double line = shortRow.message.height();
    EXPECT_GE(longRow.message.height(), 4 * line);
    EXPECT_LE(longRow.message.right(), log->viewport()->width());
    for (const QRectF& part : {longRow.time, longRow.category, longRow.message})
        EXPECT_EQ(part.top(), longRow.row.top());
    EXPECT_EQ(longRow.time.height(), line);
    EXPECT_EQ(longRow.category.width(), monitor::EventLogView::categoryWidth);
    // Rows are kept apart by at least rowSpacing, measured from the short row's bottom.
    EXPECT_GE(longRow.row.top(), shortRow.row.bottom() + monitor::EventLogView::rowSpacing);
    EXPECT_EQ(log->timeText(0), "10:30:05.000");
    EXPECT_EQ(log->categoryText(1), "error");
}

TEST_F(DiagnosticsPanelTest, CopyPutsTheTranscriptOnTheClipboard)
{
    auto panel = makePanel();
    hub_.frame(3, true, 1'000, false, 0, {"Ann"});
    hub_.log(Category::mark, "Ann", "draws");
    hub_.tick();
    // Preset text shows that the copy replaced the clipboard's contents.
    QGuiApplication::clipboard()->setText("something older");
    panel->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), hub_.transcript(screenName));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("Screen 3"));
}

TEST_F(DiagnosticsPanelTest, SaveReplacesTheChosenFileWholeAndCancelWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(DiagnosticsPanel::suggestedFileName);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The saved file must equal the transcript exactly, so the save has to truncate this
        // longer file rather than write over its start.
        old.write(QByteArray(100'000, 'o'));  // longer than the transcript
    }
    hub_.log(Category::control, "Ann", "asks for control");
    hub_.tick();
    auto panel = makePanel();
    panel->setSaveChooser(chooser(path));
    panel->saveButton()->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), hub_.transcript(screenName));

    const QString elsewhere = dir.filePath("other.txt");
    // The second chooser cancels: the question is asked, nothing is written, and no message box
    // appears.
    panel->setSaveChooser(chooser(QString()));
    panel->save();
    EXPECT_EQ(asked_, 2);
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_EQ(panel->findChild<QMessageBox*>(), nullptr);
}

TEST_F(DiagnosticsPanelTest, AFailedSaveWarnsWithTheFilesErrorAndIsLogged)
{
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath("notes");
    {
        // A plain file named notes, so any path under it cannot be opened for writing.
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString path = notAFolder + "/Quillimarch log.txt";  // a folder that cannot hold files
    auto panel = makePanel();
    panel->setSaveChooser(chooser(path));
    panel->save();

    // The warning names the path in its text and carries the file's error as informative text,
    // which the hub's error event repeats at its end after the next tick.
    auto* warning = panel->findChild<QMessageBox*>();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->icon(), QMessageBox::Warning);
    EXPECT_TRUE(warning->text().contains(path)) << warning->text().toStdString();
    EXPECT_FALSE(warning->informativeText().isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    hub_.tick();
    ASSERT_FALSE(hub_.events().empty());
    const auto& logged = hub_.events().back();
    EXPECT_EQ(logged.category, Category::error);
    EXPECT_EQ(logged.subject, "presenter");
    EXPECT_TRUE(logged.detail.startsWith("could not save the log to " + path + ": ")) << logged.detail.toStdString();
    EXPECT_TRUE(logged.detail.endsWith(warning->informativeText()));
    warning->close();
}

TEST_F(DiagnosticsPanelTest, TheSaveDialogOpensInTheHomeFolderWithTheSuggestedName)
{
    // The working folder of the process is not where a person keeps files.
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    // The working folder moves to a temporary one so a dialog opening there would differ from
    // home; it is restored after the dialog is rejected.
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    QWidget parent;
    parent.show();
    // The returned chooser opens a real QFileDialog as a child of the given widget, where the test
    // finds it.
    DiagnosticsPanel::fileDialog()(&parent, [](const QString&) {});
    auto* dialog = parent.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    EXPECT_NE(QDir(dialog->directory()).canonicalPath(), QDir(working.path()).canonicalPath());
    // The suggested name is preselected inside the home folder.
    EXPECT_EQ(dialog->selectedFiles().value(0), QDir(QDir::homePath()).filePath(DiagnosticsPanel::suggestedFileName));
    dialog->reject();
    QDir::setCurrent(before);
}
