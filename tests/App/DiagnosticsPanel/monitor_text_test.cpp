// What the monitor writes: figures (under every locale), verdicts on a viewer's delivery at a
// given uptime, counts and gaps, the peak label, log times, and where the timeline bars go.

#include "App/DesignSystem/Theme/Cockpit.h"
#include "App/DiagnosticsPanel/MonitorText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace qm;
using namespace qm::monitor;
using diagnostics::Delivery;
using diagnostics::Frame;
using diagnostics::Rates;

namespace {

// The C library and Qt both in German (a decimal comma) for the scope.
class GermanLocale {
public:
    // setlocale with a null name only queries, and the next setlocale call may overwrite the text
    // it returns, so it is copied into a string before German is set.
    GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr))
    {
        // If the de_DE.utf8 locale is not installed, setlocale returns null and the C library
        // stays as it was, but Qt's default still changes.
        std::setlocale(LC_ALL, "de_DE.utf8");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, previous_.c_str());
        // Qt's default goes back to the C locale; the saved string covers only the C library.
        QLocale::setDefault(QLocale::c());
    }

private:
    std::string previous_;
};

// Fixed totals of 1800 sent, 1790 got and 5120 KB feed counts(); recentSent and recentGot drive
// the verdict's percentage; setting lastReport is what marks the viewer as having reported.
Delivery reported(double at, std::int64_t recentSent, std::int64_t recentGot)
{
    Delivery d;
    d.sentFrames = 1800;
    d.gotFrames = 1790;
    d.gotKilobytes = 5120;
    d.recentSent = recentSent;
    d.recentGot = recentGot;
    d.lastReport = diagnostics::TimePoint{at, {}};
    return d;
}

Frame frame(double at, std::int64_t bytes, bool keyframe = false, bool dropped = false)
{
    Frame f;
    f.at.uptime = at;
    f.bytes = bytes;
    f.keyframe = keyframe;
    f.dropped = dropped;
    return f;
}

}  // namespace

// Rates are given as fps, key, dropped, Mbit/s and queued. Any dropped frame warns, and queued
// warns at 3 but not at 2. Mbit/s keeps one decimal: 4.26 reads 4.3, and 1234.55, stored just
// below .55, reads 1234.5. Large counts get no group separators.
TEST(MonitorFigures, ValuesUnitsAndWarningsUnderEveryLocale)
{
    struct Case {
        Rates rates;
        std::array<Figure, 5> shown;
    };
    const Case cases[] = {
        {{29, 1, 0, 4.26, 2},
         {{{"29", "fps", false}, {"4.3", "Mbit/s", false}, {"1", "key", false}, {"0", "dropped", false}, {"2", "queued", false}}}},
        {{30, 0, 1, 0.04, 3},
         {{{"30", "fps", false}, {"0.0", "Mbit/s", false}, {"0", "key", false}, {"1", "dropped", true}, {"3", "queued", true}}}},
        {{0, 0, 1234567, 1234.55, 1234567},
         {{{"0", "fps", false}, {"1234.5", "Mbit/s", false}, {"0", "key", false}, {"1234567", "dropped", true},
           {"1234567", "queued", true}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(figures(c.rates), c.shown) << c.rates.fps;
    // The same expected texts under German prove the figures use neither a decimal comma nor
    // grouping.
    GermanLocale german;
    for (const Case& c : cases)
        EXPECT_EQ(figures(c.rates), c.shown) << "German locale, " << c.rates.fps;
}

// Silence starts at 4.5 s since the last report and is shown rounded: 4.6 gives 5s and 9.2 gives
// 9s. The colour compares the unrounded ratio with 0.95, so 949 of 1000 reads 95% yet is danger.
// Nothing recently sent means idle, and 12 of 10 counts as 100%.
TEST(MonitorVerdict, SilenceWaitingIdleAndDelivery)
{
    const double now = 1000;
    struct Case {
        const char* what;
        Delivery delivery;
        QString text;
        DynamicColor color;
    };
    // Frames were sent, but without lastReport the verdict is still waiting.
    Delivery never;
    never.sentFrames = 40;
    const Case cases[] = {
        {"never reported", never, "waiting for its first report", Cockpit::inkSoft},
        {"reported, nothing sent lately", reported(now - 1, 0, 0), "idle \u2014 nothing to send", Cockpit::inkSoft},
        {"4.0 s is not silent yet", reported(now - 4.0, 100, 100), "100% delivered over the last few seconds", Cockpit::inkSoft},
        {"4.6 s is silent", reported(now - 4.6, 100, 100), "no report for 5s \u2014 the viewer, not the network", Cockpit::danger},
        {"silent without recent sends", reported(now - 9.2, 0, 0), "no report for 9s \u2014 the viewer, not the network", Cockpit::danger},
        {"0.949 is short", reported(now, 1000, 949), "95% delivered over the last few seconds", Cockpit::danger},
        {"0.95 is fine", reported(now, 1000, 950), "95% delivered over the last few seconds", Cockpit::inkSoft},
        {"more than sent counts as all", reported(now, 10, 12), "100% delivered over the last few seconds", Cockpit::inkSoft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.delivery, now), (Line{c.text, c.color})) << c.what;

    // Exactly 4.5 s is already silent; only the prefix and colour are checked, not the rounded
    // seconds.
    const Line atBoundary = verdict(reported(now - 4.5, 100, 100), now);
    EXPECT_TRUE(atBoundary.text.startsWith("no report for ")) << atBoundary.text.toStdString();
    EXPECT_EQ(atBoundary.color, Cockpit::danger);
    GermanLocale german;
    EXPECT_EQ(verdict(reported(now - 4.6, 100, 100), now).text, "no report for 5s \u2014 the viewer, not the network");
}

// Counts show whether or not a report came, while gaps need lastReport. A worst gap of 499 ms
// stays soft at 0.8 opacity, and 500 turns danger.
TEST(MonitorDeliveryLines, CountsAndGapsOnlyOnceReported)
{
    Delivery d = reported(1000, 10, 10);
    EXPECT_EQ(counts(d), "1790 of 1800 frames \u00B7 5120 KB");
    d.maxGapMs = 499;
    d.p95GapMs = 33;
    d.skipped = 2;
    EXPECT_EQ(gaps(d), (Line{"arrival gap 499 ms worst \u00B7 33 ms p95 \u00B7 2 skipped", Cockpit::inkSoft.opacity(0.8)}));
    d.maxGapMs = 500;
    EXPECT_EQ(gaps(d)->color, Cockpit::danger);
    d.lastReport.reset();
    EXPECT_EQ(gaps(d), std::nullopt);
    EXPECT_EQ(counts(d), "1790 of 1800 frames \u00B7 5120 KB");
}

// The time is shown in the local zone with milliseconds padded to three digits, so 42 reads 042.
// The UTC copy is the same instant and converts back.
TEST(MonitorLogTime, HoursToMillisecondsInTheLocalZone)
{
    const QDateTime wall(QDate(2026, 3, 1), QTime(9, 5, 7, 42), Qt::LocalTime);
    EXPECT_EQ(logTime(wall), "09:05:07.042");
    EXPECT_EQ(logTime(wall.toUTC()), "09:05:07.042");
    GermanLocale german;
    EXPECT_EQ(logTime(wall), "09:05:07.042");
}

// KB here is 1024 bytes: 150000 bytes is 146.48, so "peak 146 KB". peakBytes stays at 1 when there
// are no frames and when every frame is empty.
TEST(MonitorTimeline, PeakLabel)
{
    EXPECT_EQ(peakLabel({}), "nothing sent");
    EXPECT_EQ(peakBytes({}), 1);
    EXPECT_EQ(peakLabel({frame(0, 150'000), frame(0, 75'000)}), "peak 146 KB");
    EXPECT_EQ(peakLabel({frame(0, 0)}), "peak 0 KB");
    EXPECT_EQ(peakBytes({frame(0, 0)}), 1);
}

// The 300 px canvas spans 20 s, which is 15 px per second. Each bar is 2 wide and centred on its
// time. Age 20 puts the left edge at -1, age 10 at 149, and 0.5 s in the future at 306.5. Height
// is bytes over the peak times 76: 75000 of 150000 gives 38, drawn from y 38 down. An empty frame
// keeps 1.5 px, and a dropped frame is full height.
TEST(MonitorTimeline, BarPlacesHeightsAndKinds)
{
    const double now = 500;
    const QSizeF canvas(300, 76);
    const std::vector<Frame> recent{
        frame(now - 20, 150'000, true),        // the peak, 20 s old: at the left edge
        frame(now - 10, 75'000),               // half the peak, half-way
        frame(now, 0),                         // empty: still visible
        frame(now, 900, false, true),          // dropped: full height
        frame(now + 0.5, 75'000),              // dated slightly after now
    };
    using K = Bar::Kind;
    const std::vector<Bar> expected{
        {QRectF(-1, 0, 2, 76), K::keyframe},
        {QRectF(149, 38, 2, 38), K::delta},
        {QRectF(299, 74.5, 2, 1.5), K::delta},
        {QRectF(299, 0, 2, 76), K::dropped},
        {QRectF(306.5, 38, 2, 38), K::delta},
    };
    EXPECT_EQ(timelineBars(recent, now, canvas), expected);
    EXPECT_TRUE(timelineBars({}, now, canvas).empty());
}
