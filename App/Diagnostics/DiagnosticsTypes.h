#pragma once
// The value types of the diagnostics hub: events, frame records, send rates, delivery figures
// and the verdict on a viewer's report.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace qm::diagnostics {

enum class Category { session, screen, video, pointer, mark, control, error };

// The category's raw value: "session", "screen", ...
QString rawValue(Category category);

// When something happened: uptime (monotonic seconds) for ages, wall time for what is shown.
struct TimePoint {
    double uptime = 0;
    QDateTime wall;

    bool operator==(const TimePoint&) const = default;
};

struct Event {
    QUuid id;
    TimePoint at;
    Category category = Category::session;
    QString subject;
    QString detail;
    // The display the event is about, when it is about one: the monitor shows the display's
    // name where its texts say "screen <id>".
    std::optional<std::uint32_t> display;
    // The name that display had when the event was written (empty when none was known then):
    // the row keeps it however the display is named later.
    QString displayName = {};

    bool operator==(const Event&) const = default;
};

struct Frame {
    QUuid id;
    TimePoint at;
    std::uint32_t display = 0;
    bool keyframe = false;
    std::int64_t bytes = 0;  // size of the frame's wire message
    bool dropped = false;

    bool operator==(const Frame&) const = default;
};

// Send figures of one display over the last second.
struct Rates {
    std::int64_t fps = 0;
    std::int64_t keyframes = 0;
    std::int64_t dropped = 0;
    double megabits = 0;
    std::int64_t backlog = 0;

    bool operator==(const Rates&) const = default;
};

// Delivery figures of one viewer.
struct Delivery {
    std::int64_t sentFrames = 0;
    std::int64_t gotFrames = 0;
    std::int64_t gotKilobytes = 0;
    std::int64_t maxGapMs = 0;
    std::int64_t p95GapMs = 0;
    std::int64_t skipped = 0;
    std::int64_t recentSent = 0;
    std::int64_t recentGot = 0;
    std::optional<TimePoint> lastReport;

    // Share of the recently sent frames that arrived, at most 1.0; absent without a report
    // or without recently sent frames.
    std::optional<double> ratio() const;

    bool operator==(const Delivery&) const = default;
};

// What the host's message handling learns from one report.
struct Verdict {
    std::int64_t newlyDropped = 0;
    std::optional<double> ratio;  // absent until the trail spans 30 sent frames

    bool operator==(const Verdict&) const = default;
};

// "screen <id>": how the hub's texts name a display.
QString screenSubject(std::uint32_t display);

// An event's subject and detail as shown: where an event about a display says "screen <id>"
// (the whole subject, or those words in the detail), the name the display had when the event
// was written, else the name `screenName` gives it.
QString subjectShown(const Event& event, const std::function<QString(std::uint32_t)>& screenName);
QString detailShown(const Event& event, const std::function<QString(std::uint32_t)>& screenName);

// Where a service that logs through the hub sends its events: category, subject, detail.
using LogSink = std::function<void(Category category, const QString& subject, const QString& detail)>;

}  // namespace qm::diagnostics
