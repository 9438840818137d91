// Extended desktops and presets with fakes and a manual clock: the add/remove sequence with names
// and slots, the wait that gives up, the removal half, a rebuild with a refused desktop, a desktop
// that takes a freed identifier, desktops awaited when the screen goes, the limit, and the
// presets' JSON strictness, sorting and the guard for an unreadable stored list.

#include "App/Diagnostics/Diagnostics.h"
#include "App/VirtualDisplay/ExtendedDesktops.h"
#include "Platform/Async/Clock.h"
#include "fixtures/FakeDisplayMover.h"
#include "fixtures/FakeFrameSource.h"
#include "fixtures/FakeVirtualDisplays.h"
#include "fixtures/LogLines.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::testing;

namespace {

// Identifier of the single display the source lists at the start.
constexpr std::uint32_t kMain = 1;

// Stands in for the share screen: it keeps a real ShareState and records every call the desktops
// code makes on it.
class FakeScreen final : public DesktopScreen {
public:
    explicit FakeScreen(FakeFrameSource& source) : source_(source) {}
    ShareState s;
    int syncs = 0, loads = 0;
    std::vector<std::uint32_t> cleared;
    std::vector<std::pair<QString, QVariantMap>> usage;
    QStringList viewers;
    std::vector<std::pair<QString, std::uint32_t>> seated;
    std::vector<std::pair<QString, std::uint32_t>> assigned;

    ShareState& state() override { return s; }
    // Reloads as the real screen would: it takes the source's list (empty if the list cannot be
    // read) and drops displays still being removed. It keeps the fallback if it is still listed,
    // otherwise uses the first display, otherwise none. It clears the problem only when something
    // is listed.
    void loadDisplays() override
    {
        ++loads;
        std::vector<CaptureDisplay> all = source_.displays().valueOr({});
        // A desktop that is being removed disappears from the displays at once, before the system
        // has let it go.
        std::erase_if(all, [&](const CaptureDisplay& d) { return s.removing().count(d.id) > 0; });
        s.setDisplays(all);
        const auto kept = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.id == s.fallbackId(); });
        s.setFallback(kept != all.end() ? std::optional(*kept)
                                        : all.empty() ? std::nullopt : std::optional(all.front()));
        if (!all.empty())
            s.setProblem(std::nullopt);
    }
    // Only counts the calls; it completes at once, so awaiting it never suspends.
    QCoro::Task<> syncPeers() override
    {
        ++syncs;
        co_return;
    }
    void clearMarks(std::uint32_t display) override { cleared.push_back(display); }
    void recordUsage(const QString& event, const QVariantMap& parameters) override { usage.emplace_back(event, parameters); }
    QStringList connectedViewerKeys() override { return viewers; }
    std::vector<std::pair<QString, std::uint32_t>> assignments() override { return seated; }
    QCoro::Task<> assign(const QString& viewer, std::uint32_t display) override
    {
        assigned.emplace_back(viewer, display);
        co_return;
    }

private:
    FakeFrameSource& source_;
};

class ExtendedDesktopsTest : public ::testing::Test {
protected:
    // The source lists only the 1920 × 1080 main display, which also starts as the fallback.
    ExtendedDesktopsTest()
    {
        source.setDisplays({{kMain, QRect(0, 0, 1920, 1080)}});
        screen.s.setDisplays(source.displays().valueOr({}));
        screen.s.setFallback(screen.s.displays().front());
    }

    // Runs the clock until `task` is done (at most 10 s of polls).
    void finish(QCoro::Task<>& task)
    {
        // One hundred ticks of 0.1 s, at most 10 s of fake time; events are processed both before
        // and after each tick, so work woken by the tick runs before isReady is checked.
        for (int i = 0; i < 100 && !task.isReady(); ++i) {
            QCoreApplication::processEvents();
            clock.advance(0.1);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(task.isReady());
    }
    // Runs 4 s of fake time for work that no task holds, such as the wait after a removal.
    void settle()
    {
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            clock.advance(0.1);
        }
        QCoreApplication::processEvents();
    }

    // The declaration order is the construction order: the clock before the source, the source
    // before the fakes built on it, and `desktops` last, so it is also destroyed first.
    ManualClock clock;
    FakeFrameSource source{clock};
    FakeVirtualDisplays system{source};
    FakeDisplayMover mover{source};
    Diagnostics diagnostics{Collect{.log = true}, clock};
    FakeScreen screen{source};
    // The no-op deleter keeps `desktops` from deleting `system`, which the fixture owns.
    ExtendedDesktops desktops{screen, std::shared_ptr<VirtualDisplaySystem>(&system, [](auto*) {}),
                              [this] { return source.displays(); }, &mover, diagnostics, clock};
};

TEST_F(ExtendedDesktopsTest, AddingAndRemovingKeepsNamesSlotsFallbackAndSelection)
{
    // The 2560 × 1440 request is expected to appear as 1280 × 720 points on the system, while the
    // usage event records a width of 2560.
    QCoro::Task<> first = desktops.addDesktop({2560, 1440});
    finish(first);
    QCoro::Task<> second = desktops.addDesktop({1280, 720});
    finish(second);
    ASSERT_EQ(system.made.size(), 2u);
    EXPECT_EQ(system.made[0].name, QStringLiteral("Quillimarch 1"));
    EXPECT_EQ(system.made[0].points, QSize(1280, 720));
    EXPECT_EQ(system.made[1].name, QStringLiteral("Quillimarch 2"));
    const std::uint32_t a = system.made[0].id, b = system.made[1].id;
    // The newest desktop becomes both the fallback and the selection.
    EXPECT_EQ(screen.s.fallbackId(), b);
    EXPECT_EQ(screen.s.selection(), b);
    EXPECT_EQ(screen.usage.front().second.value(QStringLiteral("width")).toInt(), 2560);
    EXPECT_EQ(desktops.extendedDisplays().size(), 2u);

    // Removing the first: the selection stays, the fallback (the second) stays.
    desktops.removeDesktop(a);
    // Marks are cleared on the display as soon as its removal starts, before any wait.
    EXPECT_EQ(screen.cleared, std::vector<std::uint32_t>{a});
    EXPECT_EQ(screen.s.fallbackId(), b);
    settle();
    EXPECT_FALSE(screen.s.removing().count(a));
    EXPECT_EQ(screen.syncs, 2);
    const QStringList lines = test::logLines(diagnostics);
    // The time in the log line is measured on the manual clock.
    EXPECT_TRUE(lines.contains(QStringLiteral("screen %1: gone after 0ms").arg(a))) << lines.join(" / ").toStdString();

    // The next one takes the name the removed one freed.
    QCoro::Task<> third = desktops.addDesktop({1280, 720});
    finish(third);
    // Name 1 is free again because the desktop that held it is gone.
    EXPECT_EQ(system.made.back().name, QStringLiteral("Quillimarch 1"));

    // Removing the selected fallback: the first listed display takes over.
    desktops.removeDesktop(system.made.back().id);
    EXPECT_EQ(screen.s.fallbackId(), kMain);
    // The selection was the removed desktop, so it is cleared.
    EXPECT_FALSE(screen.s.selection());
    settle();
}

// Names never repeat after removing and adding: a new desktop takes the lowest name that no
// desktop of ours holds, and one still being removed holds its name until it is gone.
TEST_F(ExtendedDesktopsTest, ANewDesktopTakesTheLowestFreeNameAfterRemovals)
{
    const auto add = [&] {
        QCoro::Task<> task = desktops.addDesktop({1280, 720});
        finish(task);
    };
    // Names repeat in system.made, so this also checks that the desktop is still extended, which
    // picks the live holder of `name`; it returns 0 if no live desktop has that name.
    const auto idNamed = [&](const QString& name) {
        for (const auto& m : system.made)
            if (m.name == name && screen.s.extended().end() !=
                                      std::find_if(screen.s.extended().begin(), screen.s.extended().end(),
                                                   [&](const auto& e) { return e->displayID() == m.id; }))
                return m.id;
        return std::uint32_t(0);
    };
    for (int i = 0; i < 3; ++i)
        add();
    system.unlistRemoved = false;  // the server is slow to let it go
    desktops.removeDesktop(idNamed(QStringLiteral("Quillimarch 2")));
    // Name 2 is still held by the desktop being removed, and 1 and 3 are live, so the new desktop
    // takes 4.
    add();
    EXPECT_EQ(system.made.back().name, QStringLiteral("Quillimarch 4"));
    settle();  // the removal's wait ends: the name is free again
    ASSERT_TRUE(screen.s.removing().empty());
    system.unlistRemoved = true;
    add();
    EXPECT_EQ(system.made.back().name, QStringLiteral("Quillimarch 2"));

    // Four more desktops take 5 to 8, for eight live desktops named 1, 3, 4, 2, 5, 6, 7 and 8.
    for (int i = 0; i < 4; ++i)
        add();
    ASSERT_EQ(screen.s.extended().size(), 8u);
    desktops.removeDesktop(idNamed(QStringLiteral("Quillimarch 7")));
    desktops.removeDesktop(idNamed(QStringLiteral("Quillimarch 3")));
    // Once 7 and 3 are gone, the next two desktops take the lowest free names, 3 and then 7.
    settle();
    add();
    add();
    QStringList names;
    for (const auto& m : system.made)
        names << m.name;
    EXPECT_EQ(names.join(", "), QStringLiteral("Quillimarch 1, Quillimarch 2, Quillimarch 3, Quillimarch 4, "
                                               "Quillimarch 2, Quillimarch 5, Quillimarch 6, Quillimarch 7, "
                                               "Quillimarch 8, Quillimarch 3, Quillimarch 7"));
}

TEST_F(ExtendedDesktopsTest, ADesktopThatNeverComesUpIsDroppedAfterTwentyPolls)
{
    // The system makes the desktop but the source never lists it, so the wait gives up. The
    // desktop is then removed, a problem is set and no usage is recorded.
    system.listNew = false;
    QCoro::Task<> add = desktops.addDesktop({1280, 720});
    finish(add);
    EXPECT_EQ(screen.s.problem(), QStringLiteral("The extended desktop never came up."));
    EXPECT_TRUE(screen.s.extended().empty());
    EXPECT_EQ(system.removed.size(), 1u);
    EXPECT_TRUE(screen.usage.empty());
}

TEST_F(ExtendedDesktopsTest, AnUnreadableDisplayListEndsTheWaitForRemovalAndSaysSo)
{
    // The display list cannot be read, so the wait for display 77 ends instead of polling on.
    source.failDisplayList(Error{QStringLiteral("x"), 1, QStringLiteral("gone")});
    QCoro::Task<> wait = desktops.waitForDisplayGone(77);
    finish(wait);
    EXPECT_TRUE(test::logLines(diagnostics).contains(QStringLiteral("screen 77: display list unreadable after 0ms")));
}

TEST_F(ExtendedDesktopsTest, ARebuildStopsAtARefusedDesktopAndKeepsWhatWasMade)
{
    Preset preset{QUuid::createUuid(), QStringLiteral("Standup"),
                  {{2560, 1440, QPointF(1920, 0)}, {1280, 720, QPointF(3200, 0)}, {1280, 720, QPointF(3840, 0)}},
                  {{QStringLiteral("ann"), 0}, {QStringLiteral("bob"), 2}}};
    // With this call refused, only one desktop is made and the rebuild goes no further.
    system.refuseCalls = {1};
    // ann is seated on desktop 0, which was made; bob's desktop 2 never was, so only ann is
    // assigned.
    screen.viewers = {QStringLiteral("bob"), QStringLiteral("ann")};
    QCoro::Task<> apply = desktops.apply(preset);
    finish(apply);
    ASSERT_EQ(screen.s.extended().size(), 1u);
    const std::uint32_t made = screen.s.extended().front()->displayID();
    EXPECT_EQ(system.made.front().name, QStringLiteral("Quillimarch 1"));
    EXPECT_EQ(screen.s.selection(), made);
    EXPECT_EQ(screen.s.fallbackId(), made);
    EXPECT_EQ(screen.s.problem(), QStringLiteral("Could not rebuild all of “Standup”."));
    EXPECT_EQ(screen.assigned, (std::vector<std::pair<QString, std::uint32_t>>{{QStringLiteral("ann"), made}}));
    EXPECT_TRUE(test::logLines(diagnostics).contains(QStringLiteral("Standup: preset applied: 1 screens")));
}

TEST_F(ExtendedDesktopsTest, AStoredDesktopOutsideTheServersLimitsIsRefusedWithoutARequest)
{
    // The origin is far outside any limit, so the desktop is refused before any creation request
    // is sent.
    Preset preset{QUuid::createUuid(), QStringLiteral("Far"), {{1280, 720, QPointF(1e9, 0)}}, {}};
    QCoro::Task<> apply = desktops.apply(preset);
    finish(apply);
    EXPECT_TRUE(system.made.empty());
    EXPECT_EQ(screen.s.problem(), QStringLiteral("Could not rebuild all of “Far”."));
}

TEST_F(ExtendedDesktopsTest, ARebuildThatMakesNothingLeavesNothingSelected)
{
    system.listNew = false;  // the desktop never comes up: the rebuild waits, then gives up
    Preset preset{QUuid::createUuid(), QStringLiteral("Late"), {{1280, 720, QPointF(1920, 0)}}, {}};
    QCoro::Task<> apply = desktops.apply(preset);
    // Even though a display was selected during the wait, nothing is left selected when nothing
    // was made.
    screen.s.setSelection(kMain);  // a tile clicked while it waits
    finish(apply);
    EXPECT_TRUE(screen.s.extended().empty());
    EXPECT_FALSE(screen.s.selection());
}

TEST_F(ExtendedDesktopsTest, ADesktopAddedWhileAnotherIsRemovedShowsUnderTheFreedIdentifier)
{
    QCoro::Task<> first = desktops.addDesktop({1280, 720});
    finish(first);
    const std::uint32_t id = system.made.back().id;

    // The removal's first poll still finds the desktop; the system drops it only afterwards and
    // gives the same identifier to the next desktop, listed before the removal polls again.
    system.unlistRemoved = false;
    // The next desktop the system makes gets the identifier just freed.
    system.reuseFreed = true;
    desktops.removeDesktop(id);
    // Lets the removal run its first poll while the desktop is still listed.
    QCoreApplication::processEvents();
    source.removeDisplay(id);
    QCoro::Task<> again = desktops.addDesktop({1280, 720});
    // The new desktop already holds the identifier of the one being removed.
    ASSERT_EQ(system.made.back().id, id);
    finish(again);
    settle();

    // The removal ends without treating the new desktop as its own: the identifier leaves the
    // removing set and the newcomer becomes the fallback and the selection.
    EXPECT_FALSE(screen.s.removing().count(id));
    ASSERT_EQ(desktops.extendedDisplays().size(), 1u);
    EXPECT_EQ(desktops.extendedDisplays().front().id, id);
    EXPECT_EQ(screen.s.fallbackId(), id);
    EXPECT_EQ(screen.s.selection(), id);
    // The removal does not wait two seconds on the new desktop and call it stuck.
    for (const QString& line : test::logLines(diagnostics))
        EXPECT_FALSE(line.contains(QStringLiteral("STILL PRESENT"))) << line.toStdString();
}

// The screen goes (Done, or quitting) while an operation waits for a desktop the system lists
// late: the desktop it made is removed all the same.
TEST_F(ExtendedDesktopsTest, DesktopsStillAwaitedAreRemovedWhenTheScreenGoes)
{
    // A plain add and a one-desktop rebuild; with listNew off, each waits for a listing that never
    // comes.
    const std::function<QCoro::Task<>(ExtendedDesktops&)> operations[] = {
        [](ExtendedDesktops& d) { return d.addDesktop({1280, 720}); },
        [](ExtendedDesktops& d) {
            return d.apply(Preset{QUuid::createUuid(), QStringLiteral("Late"), {{1280, 720, QPointF(1920, 0)}}, {}});
        },
    };
    system.listNew = false;
    for (const auto& operation : operations) {
        // A separate instance per operation, so it can be destroyed in the middle of its wait
        // while the fixture's instance stays.
        auto early = std::make_unique<ExtendedDesktops>(
            screen, std::shared_ptr<VirtualDisplaySystem>(&system, [](auto*) {}), [this] { return source.displays(); },
            &mover, diagnostics, clock);
        const std::size_t made = system.made.size();
        QCoro::Task<> waiting = operation(*early);
        // 0.3 s of fake time is enough for the system to make the desktop while the wait goes on.
        for (int i = 0; i < 3; ++i) {
            clock.advance(0.1);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(system.made.size(), made + 1);
        const std::uint32_t id = system.made.back().id;
        // The screen's state goes with it.
        early.reset();
        screen.s.setExtended({});
        settle();
        EXPECT_TRUE(waiting.isReady());
        EXPECT_NE(std::find(system.removed.begin(), system.removed.end(), id), system.removed.end());
    }
}

TEST_F(ExtendedDesktopsTest, TheNinthDesktopIsRefusedAsTheLimitWithoutAsking)
{
    // kMaximum is 8, as the size check below requires.
    for (int i = 0; i < VirtualDisplaySystem::kMaximum; ++i) {
        EXPECT_FALSE(desktops.atLimit());
        QCoro::Task<> add = desktops.addDesktop({640, 360});
        finish(add);
    }
    ASSERT_EQ(screen.s.extended().size(), 8u);
    EXPECT_TRUE(desktops.atLimit());
    // At the limit no creation call is made; the problem is set to limitText.
    QCoro::Task<> ninth = desktops.addDesktop({640, 360});
    finish(ninth);
    EXPECT_EQ(system.made.size(), 8u);
    EXPECT_EQ(screen.s.problem(), ExtendedDesktops::limitText());

    // A desktop still being removed counts until it is gone.
    system.unlistRemoved = false;
    desktops.removeDesktop(system.made.back().id);
    // A desktop that is still being removed counts toward the limit until the source stops listing
    // it.
    EXPECT_TRUE(desktops.atLimit());
    source.removeDisplay(system.made.back().id);
    settle();
    EXPECT_FALSE(desktops.atLimit());
}

TEST(PresetTest, StorageIsStrictSortedAndNeverOverwritesWhatItCannotRead)
{
    // Empties the settings, so the stored preset list starts empty.
    QSettings().clear();
    Preset::save({QUuid::createUuid(), QStringLiteral("beta"), {{1280, 720, QPointF(0, 0)}}, {}});
    Preset::save({QUuid::createUuid(), QStringLiteral("gamma"), {{1280, 720, QPointF(0, 0)}}, {}});
    // save returns the whole stored list, sorted by name without regard to case, so "Alpha" comes
    // before "beta".
    QList<Preset> all = Preset::save({QUuid::createUuid(), QStringLiteral("Alpha"), {{1, 2, QPointF(3, 4)}}, {{"k", 0}}});
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(all[1].name, QStringLiteral("beta"));
    // The title is the name, two spaces, then the desktop count in parentheses.
    EXPECT_EQ(all[0].title(), QStringLiteral("Alpha  (1 screens)"));
    // "BETA" replaces "beta" even though the identifiers differ: names match without regard to
    // case, so the list stays at three.
    all = Preset::save({QUuid::createUuid(), QStringLiteral("BETA"), {}, {}});
    EXPECT_EQ(all.size(), 3);
    EXPECT_EQ(all[1].name, QStringLiteral("BETA"));
    // Encoding and then decoding gives back an equal list.
    EXPECT_EQ(Preset::decode(Preset::encode(all)), all);

    // One entry without "seats" makes the whole list unreadable.
    const QByteArray bad =
        R"([{"id":"6F1B3C1E-0D4C-4C3A-9E4B-2B6A1F0B9C11","name":"x","desktops":[{"width":1,"height":1,"origin":[0,0]}]}])";
    EXPECT_FALSE(Preset::decode(bad));
    // Also rejected: an identifier that is not a UUID, and a width that is not a whole number.
    EXPECT_FALSE(Preset::decode(R"([{"id":"nope","name":"x","desktops":[],"seats":{}}])"));
    EXPECT_FALSE(Preset::decode(R"([{"id":"6F1B3C1E-0D4C-4C3A-9E4B-2B6A1F0B9C11","name":"x","desktops":[{"width":1.5,"height":1,"origin":[0,0]}],"seats":{}}])"));
    // An unreadable stored list reads as empty; saving then keeps the unreadable bytes under a
    // second key instead of overwriting them, and the new list holds only the new preset.
    QSettings().setValue(QStringLiteral("ExtensionPresets"), bad);
    EXPECT_TRUE(Preset::all().isEmpty());
    all = Preset::save({QUuid::createUuid(), QStringLiteral("new"), {}, {}});
    EXPECT_EQ(all.size(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("ExtensionPresetsUnreadable")).toByteArray(), bad);
}

}  // namespace
