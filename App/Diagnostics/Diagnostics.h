#pragma once
// The host's one place for run-time diagnostics: an event log, per-frame send records with
// per-display rates, and per-viewer delivery figures.
//
// Writers (`log`, `frame`, `reported`, `forget`) run on any thread and only touch private
// tallies under one mutex; nothing outside this class is called while it is held. Once a
// second `tick()` on the GUI thread moves what was gathered into the four published lists and
// emits their change signals; only `tick()` and `clear()` write them, and they are read on the
// GUI thread. Ages are measured on the monotonic clock; wall time is only shown.

#include "App/Collect.h"
#include "App/Diagnostics/DiagnosticsTypes.h"
#include "App/FlightRecorder/FlightRow.h"
#include "App/LazyText.h"
#include "App/Telemetry.h"
#include "Platform/Async/Clock.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace qm {

class Diagnostics final : public QObject {
    Q_OBJECT

public:
    using Category = diagnostics::Category;
    using TimePoint = diagnostics::TimePoint;
    using Event = diagnostics::Event;
    using Frame = diagnostics::Frame;
    using Rates = diagnostics::Rates;
    using Delivery = diagnostics::Delivery;
    using Verdict = diagnostics::Verdict;

    static constexpr std::size_t maxEvents = 2000;
    static constexpr std::size_t maxFrames = 2400;
    static constexpr std::size_t trailLength = 10;
    static constexpr double silenceSeconds = 4.0;
    static constexpr double departedSeconds = 10.0;  // how long frames for a forgotten viewer are ignored

    // The process-wide hub, created by its first user on any thread; it lives on the GUI thread.
    static Diagnostics& shared();

    // `flightRows` receives the "event", "sent" and "report" rows; it is only called while a
    // flight switch is on, and never while the tallies are locked.
    explicit Diagnostics(Collect collect, Clock& clock = Clock::system(), FlightRowSink flightRows = {},
                         QObject* parent = nullptr);
    ~Diagnostics() override;

    // Records an event. `subject` and `detail` are strings or callables returning one; a callable
    // is called at most once, and only when something records the text. Any thread.
    template <typename Subject, typename Detail>
    void log(Category category, Subject&& subject, Detail&& detail)
    {
        if (!records(category))
            return;
        record(category, lazyText(std::forward<Subject>(subject)), lazyText(std::forward<Detail>(detail)));
    }

    // Records an event about `display`, whose texts name it "screen <id>": the monitor shows
    // the display's name there. Any thread.
    template <typename Subject, typename Detail>
    void logAbout(Category category, std::uint32_t display, Subject&& subject, Detail&& detail)
    {
        if (!records(category))
            return;
        record(category, lazyText(std::forward<Subject>(subject)), lazyText(std::forward<Detail>(detail)), display);
    }
    // The same with the subject "screen <id>".
    template <typename Detail>
    void logScreen(Category category, std::uint32_t display, Detail&& detail)
    {
        logAbout(category, display, [display] { return diagnostics::screenSubject(display); },
                 std::forward<Detail>(detail));
    }

    // The names the displays have from now on (those of displays gone may stay): an event about
    // a display written later keeps the name the display had then. Any thread.
    void nameDisplays(std::map<std::uint32_t, QString> names);

    // One encoded frame of `display`, sent to `peers` (display names) or dropped. Any thread.
    void frame(std::uint32_t display, bool keyframe, std::int64_t bytes, bool dropped, std::int64_t backlog,
               const QStringList& peers);

    // One telemetry report of the viewer named `peer`. Any thread (the host calls it on the GUI thread).
    Verdict reported(const QString& peer, const Telemetry& report);

    // Drops the send backlog of `display`, whose capture ended: the next tick publishes rates
    // for it only when it sent frames since the previous one. Any thread.
    void forgetDisplay(std::uint32_t display);

    // Drops every tally of the viewer named `peer`. Any thread. Frames still routed to it (the
    // routing learns of a departure later) do not bring its tally back; its next report does.
    void forget(const QString& peer);

    // Publishes what was gathered since the last tick, then emits `ticked`. GUI thread, once a second.
    void tick();
    // Empties every tally and published list. GUI thread.
    void clear();

    // Published state, GUI thread only.
    const std::deque<Event>& events() const { return events_; }
    const std::deque<Frame>& frames() const { return frames_; }
    const std::map<std::uint32_t, Rates>& rates() const { return rates_; }
    const std::map<QString, Delivery>& delivery() const { return delivery_; }

    // The published records of `display` at most `within` seconds old at uptime `now`, oldest first.
    std::vector<Frame> frames(std::uint32_t display, double within, double now) const;

    // The plain-text report of the published state; `screenName` names a display. GUI thread.
    QString transcript(const std::function<QString(std::uint32_t)>& screenName) const;

    const Collect& collect() const { return collect_; }
    Clock& clock() const { return clock_; }

signals:
    void eventsChanged();
    void framesChanged();
    void ratesChanged();
    void deliveryChanged();
    // After every tick, changed or not: what shows ages (the monitor) moves on a still screen.
    void ticked();

private:
    struct Report {
        Telemetry figures;
        TimePoint at;
    };
    // What a viewer had counted before its current tally began (frames of an earlier
    // connection), taken off what it reports.
    struct Carried {
        std::int64_t frames = 0;
        std::int64_t kilobytes = 0;
        std::int64_t skipped = 0;
    };
    struct TrailPair {
        std::int64_t sent = 0;
        std::int64_t got = 0;
    };

    bool flightOn() const { return collect_.flightFile || collect_.flightUpload; }
    // Whether an event of `category` is recorded anywhere: in the log or as a flight row.
    bool records(Category category) const { return category == Category::control || collect_.log || flightOn(); }
    void record(Category category, QString subject, QString detail, std::optional<std::uint32_t> display = {});
    TimePoint now() const;
    // Appends to `pendingEvents_`; the caller holds `lock_`.
    void appendPendingLocked(Event event);

    const Collect collect_;
    Clock& clock_;
    const FlightRowSink flightRows_;

    // Published; written only by tick() and clear() on the GUI thread.
    std::deque<Event> events_;
    std::deque<Frame> frames_;
    std::map<std::uint32_t, Rates> rates_;
    std::map<QString, Delivery> delivery_;

    std::mutex lock_;  // guards every field below
    std::deque<Frame> pendingFrames_;
    std::deque<Event> pendingEvents_;
    std::map<std::uint32_t, std::int64_t> backlogNow_;
    std::map<std::uint32_t, Rates> pendingRates_;  // counted from every frame since the last tick
    std::map<QString, Carried> carried_;
    std::map<QString, std::int64_t> sentFrames_;
    std::map<QString, Report> got_;
    std::map<QString, std::deque<TrailPair>> trail_;
    std::set<QString> silent_;
    std::map<QString, double> departed_;  // forgotten viewers, by uptime of forgetting
    std::map<std::uint32_t, QString> displayNames_;
};

}  // namespace qm
