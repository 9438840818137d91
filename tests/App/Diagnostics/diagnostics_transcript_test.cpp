/*
 * Checks the plain-text transcript a Diagnostics hub produces: a title line, then SCREENS, VIEWERS
 * and LOG sections, each after a blank line. Scene feeds a hub on a manual clock with known
 * frames, delivery reports and log entries, then ticks once so the figures are published before
 * the transcript is read. The body's numbers must come out the same under any locale, while the
 * title's date and time follow the default QLocale's formats. Tests compare lines from the second
 * on, because the title carries the clock's wall time.
 */
#include "App/Diagnostics/Diagnostics.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace qm;
using Category = Diagnostics::Category;

namespace {

Collect logging()
{
    Collect c;
    c.log = true;
    c.frames = true;
    return c;
}

// Covers the column cases the Layout test expects: a short name padded to the column, a
// 30-character name that fills it and is followed by three spaces, and a name with a newline that
// must appear as a backslash and n so each screen stays on one line.
QString screenName(std::uint32_t display)
{
    if (display == 1)
        return QStringLiteral("Built-in");
    if (display == 2)
        return QStringLiteral("Extended desktop 2560x1440 #02");  // 30 characters
    return QStringLiteral("screen\n%1").arg(display);
}

// A hub with two screens, two viewers and a few events, as the monitor would show it.
struct Scene {
    // Traced into the Layout lines: display 1 keeps two 125,000-byte frames (2.00 Mbit/s, 2 fps)
    // and drops 1 + 38 = 39; display 2 sends 1 + 8 = 9 frames; display 0x8000'0001 prints unsigned
    // as 2147483649 with backlog -1. Dropped frames count for no viewer, so ann is sent 2 + 38 =
    // 40.
    Scene()
    {
        d.log(Category::pointer, "ann", "points");
        d.log(Category::mark, "Bob", "draws\nacross lines");
        d.frame(1, true, 125'000, false, 3, {"ann"});
        d.frame(1, false, 125'000, false, 3, {"ann"});
        d.frame(1, false, 900, true, 3, {"ann"});
        d.frame(2, false, 12'500, false, 0, {"Bob"});
        d.frame(0x8000'0001u, false, 0, false, -1, {});
        for (int i = 0; i < 8; ++i)
            d.frame(2, false, 10, false, 0, {"Bob"});
        d.reported("Bob", {9, 10, 20, 10, 0, 0});
        // Bob's report ends up 0.6 + 4.0 = 4.6 s old at the tick and shows as silent 5s; ann's
        // last report is 4.0 s old and shows no silence.
        clock.advance(0.6);
        d.reported("ann", {0, 0, 0, 0, 0, 0});
        for (int i = 0; i < 38; ++i)
            d.frame(1, false, 0, true, 3, {"ann"});  // dropped: counts for nobody
        for (int i = 0; i < 38; ++i)
            d.frame(3, false, 10, false, 0, {"ann"});
        d.reported("ann", {50, 700, 120, 33, 2, 1});
        clock.advance(4.0);
        d.tick();
    }

    ManualClock clock{1000.0, QDateTime(QDate(2026, 3, 1), QTime(10, 30, 5), Qt::LocalTime)};
    Diagnostics d{logging(), clock};
};

}  // namespace

// With nothing collected the transcript is the title and three empty section headers, each after a
// blank line: 1 + 3 × 2 = 7 lines.
TEST(DiagnosticsTranscript, EmptyStateHasSevenLines)
{
    ManualClock clock;
    Diagnostics d(Collect{}, clock);
    const QStringList lines = d.transcript(screenName).split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith("Quillimarch log — "));
    EXPECT_EQ(lines.mid(1), (QStringList{"", "SCREENS", "", "VIEWERS", "", "LOG"}));
}

TEST(DiagnosticsTranscript, Layout)
{
    Scene scene;
    const QStringList lines = scene.d.transcript(screenName).split('\n');
    const QStringList expected{
        "",
        "SCREENS",
        "  Built-in                 2 fps   2.00 Mbit/s  1 key  39 dropped  backlog 3",
        "  Extended desktop 2560x1440 #02   9 fps   0.10 Mbit/s  0 key  0 dropped  backlog 0",
        "  screen\\n3               38 fps   0.00 Mbit/s  0 key  0 dropped  backlog 0",
        "  screen\\n2147483649       1 fps   0.00 Mbit/s  0 key  0 dropped  backlog -1",
        "",
        "VIEWERS",
        "  Bob  sent 9  got 9  delivered no report yet  gap max 20 ms  p95 10 ms  skipped 0  silent 5s",
        "  ann  sent 40  got 40  delivered 100.0%  gap max 120 ms  p95 33 ms  skipped 2",
        "",
        "LOG",
        "  10:30:05  pointer   ann  points",
        "  10:30:05  mark      Bob  draws\\nacross lines",
        "  10:30:05  session   Bob  first delivery report",
        "  10:30:05  session   ann  first delivery report",
    };
    EXPECT_EQ(lines.mid(1).join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST(DiagnosticsTranscript, DeliveredShareHasOneDecimal)
{
    ManualClock clock;
    Diagnostics d(Collect{}, clock);
    d.reported("cy", {0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 30; ++i)
        d.frame(1, false, 10, false, 0, {"cy"});
    // The first all-zero report sets the baseline; this one says 20 of the 30 frames sent arrived,
    // 20 / 30 = 66.67%, printed with one decimal as 66.7%.
    d.reported("cy", {20, 0, 0, 0, 0, 0});
    d.tick();
    EXPECT_TRUE(d.transcript(screenName).contains("  cy  sent 30  got 20  delivered 66.7%  gap max 0 ms"));
}

TEST(DiagnosticsTranscript, NumbersDoNotFollowTheLocale)
{
    Scene scene;
    const QStringList plain = scene.d.transcript(screenName).split('\n');

    // German writes a comma as decimal separator, so a body that followed either the C locale or
    // the default QLocale would print 2,00 Mbit/s. Both are restored before the comparisons, so a
    // failed expectation cannot leave later tests under German.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed";
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QStringList german = scene.d.transcript(screenName).split('\n');
    QLocale::setDefault(previousDefault);
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(german.mid(1), plain.mid(1));
    EXPECT_TRUE(german.join('\n').contains(" 2.00 Mbit/s"));
}

// The transcript's title at 2026-03-01 13:05:09 local time under the locale `name`.
static QString titleUnder(const char* name)
{
    ManualClock clock{1000.0, QDateTime(QDate(2026, 3, 1), QTime(13, 5, 9), Qt::LocalTime)};
    Diagnostics d{Collect{}, clock};
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    const QString title = d.transcript({}).split('\n').value(0);
    QLocale::setDefault(previousDefault);
    return title;
}

TEST(DiagnosticsTranscript, TheTitlesDateIsTheLocalesAbbreviatedOne)
{
    // Each title starts with fixed text, then the locale's abbreviated date and a comma; the time
    // that follows is checked by the next test.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "Quillimarch log — Mar 1, 2026, "},
        {"de_DE", "Quillimarch log — 1. März 2026, "},  // German's short March is whole
        {"fr_FR", "Quillimarch log — 1 mars 2026, "},
        {"ja_JP", "Quillimarch log — 2026年3月1日, "},
    };
    for (const auto& [name, start] : cases) {
        const QString title = titleUnder(name);
        EXPECT_TRUE(title.startsWith(QString::fromUtf8(start))) << name << ": " << title.toStdString();
    }
}

TEST(DiagnosticsTranscript, TheTitleShowsTheLocalesTimeWithoutItsZoneAndNothingElseLost)
{
    // Long time formats whose zone sits in brackets, first, or beside quoted text.
    const std::pair<const char*, const char*> cases[] = {
        {"ca_ES", "H:mm:ss"},             // H:mm:ss (t)
        {"zh_TW", "Bh:mm:ss"},            // Bh:mm:ss [t]
        {"my_MM", "HH:mm:ss"},            // t HH:mm:ss
        {"nds_DE", "'Klock' H.mm:ss"},    // 'Klock' H.mm:ss (t)
        {"fr_CA", "HH 'h' mm 'min' ss 's'"},
        {"en_US", "h:mm:ss AP"},
    };
    // Each case pairs a locale with its long time format less the zone field; the title must end
    // with 13:05:09 in that format, so quoted words and separators survive the zone's removal.
    for (const auto& [name, format] : cases) {
        const QString title = titleUnder(name);
        const QString time = QLocale(QString::fromLatin1(name)).toString(QTime(13, 5, 9), QString::fromUtf8(format));
        EXPECT_TRUE(title.endsWith(QStringLiteral(", ") + time)) << name << ": " << title.toStdString() << " / "
                                                                 << time.toStdString();
    }
}
