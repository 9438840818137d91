/*
 * Collects diagnostics from streaming code on any thread and publishes them on the object's own
 * thread. Producers (record, frame, reported, forget) write pending events, frames, per-display
 * rates and per-viewer delivery tallies under one mutex; tick, on the owning thread, swaps or
 * copies that state out, derives delivery figures, marks silent viewers, appends to the published
 * lists and signals only what changed. clear empties both pending and published state. Video
 * events, frames and reports also go straight to the flight-row sink when it is set and flightOn()
 * holds.
 */
#include "App/Diagnostics/Diagnostics.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <utility>

namespace qm {

namespace diagnostics {

// Lower-case name of each category; a value outside the enumeration gives an empty string.
QString rawValue(Category category)
{
    switch (category) {
    case Category::session: return QStringLiteral("session");
    case Category::screen: return QStringLiteral("screen");
    case Category::video: return QStringLiteral("video");
    case Category::pointer: return QStringLiteral("pointer");
    case Category::mark: return QStringLiteral("mark");
    case Category::control: return QStringLiteral("control");
    case Category::error: return QStringLiteral("error");
    }
    return {};
}

// The generic subject a screen event carries: display 3 gives "screen 3". The name lookups below
// replace exactly this text.
QString screenSubject(std::uint32_t display) { return QStringLiteral("screen %1").arg(display); }

QString subjectShown(const Event& event, const std::function<QString(std::uint32_t)>& screenName)
{
    // The subject is replaced only when it is exactly the generic subject for the event's display
    // and a name is available, from the event itself or from `screenName`.
    if (!event.display || (!screenName && event.displayName.isEmpty()) || event.subject != screenSubject(*event.display))
        return event.subject;
    // A name captured when the event was recorded wins over the current lookup.
    return event.displayName.isEmpty() ? screenName(*event.display) : event.displayName;
}

QString detailShown(const Event& event, const std::function<QString(std::uint32_t)>& screenName)
{
    if (!event.display || (!screenName && event.displayName.isEmpty()))
        return event.detail;
    // The words only, not the start of a longer number ("screen 12" in "screen 123").
    const QString said = QRegularExpression::escape(screenSubject(*event.display));
    // \b stops a match inside a longer word ("myscreen 1"), and escaping keeps the subject's
    // characters literal.
    const QRegularExpression words(QStringLiteral("\\b%1(?!\\d)").arg(said));
    // Pieced together by hand: a name may hold what a replacement pattern would read as a group.
    const QString name = event.displayName.isEmpty() ? screenName(*event.display) : event.displayName;
    QString shown;
    qsizetype from = 0;
    // Copies the text between matches verbatim and puts the name in place of each match; the tail
    // after the last match is added on return. Example: "screen 1 and screen 12" for display 1
    // named Left becomes "Left and screen 12".
    for (auto it = words.globalMatch(event.detail); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        shown += event.detail.mid(from, match.capturedStart() - from) + name;
        from = match.capturedEnd();
    }
    return shown + event.detail.mid(from);
}

std::optional<double> Delivery::ratio() const
{
    // No ratio until a report has arrived and the recent trail counts at least one sent frame;
    // capped at 1 when more were got than sent.
    if (!lastReport || recentSent <= 0)
        return std::nullopt;
    return std::min(1.0, double(recentGot) / double(recentSent));
}

}  // namespace diagnostics

namespace {

// Drops entries from the front, the oldest, so at most `cap` remain; the container needs
// random-access iterators.
template <typename List>
void trimOldest(List& list, std::size_t cap)
{
    if (list.size() > cap)
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - cap));
}

QString decimal(std::int64_t value) { return QString::number(value); }

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// `figure` * `part` / `whole`, kept between 0 and `figure`: a viewer's figures are 32-bit on the
// wire, so the product of two of them needs more than 64 bits.
std::int64_t shareOf(std::int64_t figure, std::int64_t part, std::int64_t whole)
{
    // Nonpositive inputs give 0 and a part at least the whole gives all of `figure`, so the result
    // stays in 0...figure. Example: 1000 kilobytes, part 30 of 120 frames, gives 250.
    if (figure <= 0 || part <= 0 || whole <= 0)
        return 0;
    if (part >= whole)
        return figure;
    return std::int64_t(static_cast<__int128>(figure) * part / whole);
}

}  // namespace

Diagnostics::Diagnostics(Collect collect, Clock& clock, FlightRowSink flightRows, QObject* parent)
    : QObject(parent), collect_(collect), clock_(clock), flightRows_(std::move(flightRows))
{
}

Diagnostics::~Diagnostics() = default;

// Both clocks are read together, so each record carries a monotonic uptime, used for every
// interval test, and a wall time.
Diagnostics::TimePoint Diagnostics::now() const { return TimePoint{clock_.uptime(), clock_.wallNow()}; }

void Diagnostics::appendPendingLocked(Event event)
{
    pendingEvents_.push_back(std::move(event));
}

void Diagnostics::record(Category category, QString subject, QString detail, std::optional<std::uint32_t> display)
{
    // Video events reach the flight sink before the collection check, so they are written even
    // with the log off.
    if (category == Category::video && flightOn() && flightRows_)
        flightRows_(QStringLiteral("event"), FlightColumns{subject, detail, {}, {}, {}, {}});
    // Control events are always kept; other categories only while the log is collected.
    if (category != Category::control && !collect_.log)
        return;
    Event event{QUuid::createUuid(), now(), category, std::move(subject), std::move(detail), display, {}};
    std::lock_guard guard(lock_);
    // The display's name is copied in now, so a later nameDisplays call does not change events
    // already recorded.
    if (const auto named = display ? displayNames_.find(*display) : displayNames_.end(); named != displayNames_.end())
        event.displayName = named->second;
    appendPendingLocked(std::move(event));
    // Beyond maxEvents the oldest pending events are dropped.
    trimOldest(pendingEvents_, maxEvents);
}

void Diagnostics::nameDisplays(std::map<std::uint32_t, QString> names)
{
    std::lock_guard guard(lock_);
    // Replaces the whole map: displays missing from `names` lose their names for events recorded
    // later.
    displayNames_ = std::move(names);
}

void Diagnostics::frame(std::uint32_t display, bool keyframe, std::int64_t bytes, bool dropped,
                        std::int64_t backlog, const QStringList& peers)
{
    // The flight row is written for every frame, dropped or not, outside the lock.
    if (flightOn() && flightRows_)
        flightRows_(QStringLiteral("sent"), FlightColumns{QString::number(display), decimal(bytes), flag(keyframe),
                                                          flag(dropped), decimal(backlog), {}});
    std::optional<Frame> record;
    if (collect_.frames)
        record = Frame{QUuid::createUuid(), now(), display, keyframe, bytes, dropped};

    std::lock_guard guard(lock_);
    // Only the latest backlog per display is kept; tick copies it into that display's rates.
    backlogNow_[display] = backlog;
    // The rates are counted from every frame, whether or not frames are recorded.
    Rates& rates = pendingRates_[display];
    // A dropped frame counts only as dropped; a sent one adds to frames, megabits (bytes × 8 /
    // 1,000,000, so 125,000 bytes is 1) and keyframes.
    if (dropped) {
        ++rates.dropped;
    } else {
        ++rates.fps;
        rates.megabits += double(bytes) * 8.0 / 1'000'000.0;
        if (keyframe)
            ++rates.keyframes;
    }
    // Only sent frames count toward each peer's sent tally, and a peer in departed_ is left out.
    if (!dropped) {
        for (const QString& name : peers) {
            if (!departed_.contains(name))
                ++sentFrames_[name];
        }
    }
    if (record) {
        pendingFrames_.push_back(std::move(*record));
        trimOldest(pendingFrames_, maxFrames);
    }
}

Diagnostics::Verdict Diagnostics::reported(const QString& peer, const Telemetry& report)
{
    if (flightOn() && flightRows_)
        flightRows_(QStringLiteral("report"),
                    FlightColumns{peer, decimal(report.frames), decimal(report.maxGapMs), decimal(report.p95GapMs),
                                  decimal(report.skipped), decimal(report.gapDropped)});
    const TimePoint at = now();
    auto event = [&](Category category, QString detail) {
        return Event{QUuid::createUuid(), at, category, peer, std::move(detail), std::nullopt};
    };

    std::lock_guard guard(lock_);
    Verdict verdict;
    const auto previous = got_.find(peer);
    const bool first = previous == got_.end();
    // A frame count below the previous report's means the viewer's tally started over, so its sent
    // count, trail and carried surplus are reset.
    const bool restarted = !first && report.frames < previous->second.figures.frames;
    if (restarted) {
        sentFrames_[peer] = 0;
        trail_.erase(peer);
        carried_.erase(peer);
        if (collect_.log)
            appendPendingLocked(event(Category::session, QStringLiteral("restarted its tally; delivery counts rebased")));
    }
    if (first && collect_.log)
        appendPendingLocked(event(Category::session, QStringLiteral("first delivery report")));
    // Any report ends silence, so the silence error can be logged again later.
    silent_.erase(peer);
    // forget removed the viewer's report, so a departed viewer returns as first; its sent count
    // starts at its reported frames, so delivery begins level.
    if (departed_.erase(peer) && first)
        sentFrames_[peer] = report.frames;  // frames were not counted while it was away: start level
    if (first || restarted) {
        // A tally that begins with more frames than were sent to the viewer (its counts go on
        // from an earlier connection) sets that surplus aside: its figures start afresh.
        carried_.erase(peer);
        const auto sent = sentFrames_.find(peer);
        // Example: a first report of 500 frames against 200 counted as sent sets aside 300 frames
        // and 300/500 of its kilobytes and skipped frames.
        const std::int64_t surplus = report.frames - (sent == sentFrames_.end() ? 0 : sent->second);
        if (surplus > 0)
            carried_[peer] = Carried{surplus, shareOf(report.kilobytes, surplus, report.frames),
                                     shareOf(report.skipped, surplus, report.frames)};
    }
    // newlyDropped is the rise in gapDropped since the previous report, never negative; a first or
    // restarted tally leaves it at its default.
    if (!first && !restarted)
        verdict.newlyDropped = std::max<std::int64_t>(0, report.gapDropped - previous->second.figures.gapDropped);

    got_[peer] = Report{report, at};

    // A gap of 500 ms or more logs one video event for that report.
    if (report.maxGapMs >= 500 && collect_.log)
        appendPendingLocked(event(Category::video, QStringLiteral("went %1 ms without a frame").arg(report.maxGapMs)));

    auto& pairs = trail_[peer];
    const auto sent = sentFrames_.find(peer);
    // Each report adds a (sent, got) pair, and the trail keeps the last trailLength pairs.
    pairs.push_back(TrailPair{sent == sentFrames_.end() ? 0 : sent->second, report.frames});
    trimOldest(pairs, trailLength);

    // The ratio needs at least 30 frames sent across the trail. Example: sent 100 to 160 and got
    // 95 to 149 gives 54 / 60 = 0.9.
    const std::int64_t span = pairs.back().sent - pairs.front().sent;
    if (span >= 30)
        verdict.ratio = std::min(1.0, double(pairs.back().got - pairs.front().got) / double(span));
    return verdict;
}

// Drops every tally for the viewer and stamps when it left, so frames routed to it in the next
// moments are not counted.
void Diagnostics::forget(const QString& peer)
{
    std::lock_guard guard(lock_);
    sentFrames_.erase(peer);
    got_.erase(peer);
    trail_.erase(peer);
    carried_.erase(peer);
    silent_.erase(peer);
    departed_[peer] = clock_.uptime();
}

void Diagnostics::forgetDisplay(std::uint32_t display)
{
    std::lock_guard guard(lock_);
    backlogNow_.erase(display);
}

void Diagnostics::tick()
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::deque<Frame> frameBatch;
    std::deque<Event> eventBatch;
    std::map<std::uint32_t, std::int64_t> backlogs;
    std::map<std::uint32_t, Rates> rates;
    std::map<QString, std::int64_t> sent;
    std::map<QString, Report> reports;
    std::map<QString, Carried> carried;
    {
        std::lock_guard guard(lock_);
        // Routing stops reaching a departed viewer within moments; after that its name is free.
        std::erase_if(departed_, [&](const auto& entry) { return clock_.uptime() - entry.second > departedSeconds; });
        // Pending queues and rates are swapped out and start empty for the next interval; tallies
        // are copied and keep accumulating.
        frameBatch.swap(pendingFrames_);
        eventBatch.swap(pendingEvents_);
        backlogs = backlogNow_;
        rates.swap(pendingRates_);
        sent = sentFrames_;
        reports = got_;
        carried = carried_;
    }

    // Every display with a backlog gets a rates entry, even one that sent no frame this interval.
    for (const auto& [display, backlog] : backlogs)
        rates[display].backlog = backlog;

    std::map<QString, std::deque<TrailPair>> trails;
    const TimePoint at = now();
    {
        std::lock_guard guard(lock_);
        // Trails of viewers with no sent tally are pruned before copying.
        std::erase_if(trail_, [&](const auto& entry) { return !sent.contains(entry.first); });
        trails = trail_;
        for (const auto& [viewer, report] : reports) {
            // A viewer turns silent once its last report is older than silenceSeconds; the silent
            // set logs the error once per silence.
            if (at.uptime - report.at.uptime <= silenceSeconds || silent_.contains(viewer))
                continue;
            silent_.insert(viewer);
            if (collect_.log)
                appendPendingLocked(Event{QUuid::createUuid(), at, Category::error, viewer,
                                          QStringLiteral("stopped reporting — it is the viewer that is quiet, not the link"), std::nullopt});
        }
    }

    std::map<QString, Delivery> delivery;
    for (const auto& [viewer, count] : sent) {
        Delivery entry;
        entry.sentFrames = count;
        if (auto report = reports.find(viewer); report != reports.end()) {
            const Telemetry& figures = report->second.figures;
            // The surplus set aside when the tally began is taken off each figure.
            const Carried before = carried.contains(viewer) ? carried.at(viewer) : Carried{};
            // Frames in flight when the tally began may arrive on top: never more than were sent.
            entry.gotFrames = std::clamp<std::int64_t>(figures.frames - before.frames, 0, count);
            entry.gotKilobytes = std::max<std::int64_t>(0, figures.kilobytes - before.kilobytes);
            entry.maxGapMs = figures.maxGapMs;
            entry.p95GapMs = figures.p95GapMs;
            entry.skipped = std::max<std::int64_t>(0, figures.skipped - before.skipped);
            entry.lastReport = report->second.at;
        }
        // The recent figures span the trail's first and last pairs and feed Delivery::ratio.
        if (auto trail = trails.find(viewer); trail != trails.end() && !trail->second.empty()) {
            entry.recentSent = trail->second.back().sent - trail->second.front().sent;
            entry.recentGot = trail->second.back().got - trail->second.front().got;
        }
        delivery.emplace(viewer, entry);
    }

    // Compared before moving, so each signal fires only when its published data changed.
    const bool ratesChanging = rates != rates_;
    const bool deliveryChanging = delivery != delivery_;
    rates_ = std::move(rates);
    delivery_ = std::move(delivery);
    if (!frameBatch.empty()) {
        frames_.insert(frames_.end(), std::make_move_iterator(frameBatch.begin()), std::make_move_iterator(frameBatch.end()));
        trimOldest(frames_, maxFrames);
    }
    if (!eventBatch.empty()) {
        events_.insert(events_.end(), std::make_move_iterator(eventBatch.begin()), std::make_move_iterator(eventBatch.end()));
        trimOldest(events_, maxEvents);
    }

    if (ratesChanging)
        emit ratesChanged();
    if (deliveryChanging)
        emit deliveryChanged();
    if (!frameBatch.empty())
        emit framesChanged();
    if (!eventBatch.empty())
        emit eventsChanged();
    // ticked fires on every tick, whether anything changed or not.
    emit ticked();
}

void Diagnostics::clear()
{
    // Owning thread only, like tick, because the published lists are touched without the lock.
    Q_ASSERT(QThread::currentThread() == thread());
    {
        std::lock_guard guard(lock_);
        pendingFrames_.clear();
        pendingEvents_.clear();
        sentFrames_.clear();
        got_.clear();
        trail_.clear();
        silent_.clear();
        departed_.clear();
        backlogNow_.clear();
        pendingRates_.clear();
        carried_.clear();
    }
    // Signals go out only for lists that held something.
    const bool hadEvents = !events_.empty();
    const bool hadFrames = !frames_.empty();
    const bool hadRates = !rates_.empty();
    const bool hadDelivery = !delivery_.empty();
    events_.clear();
    frames_.clear();
    rates_.clear();
    delivery_.clear();
    if (hadRates)
        emit ratesChanged();
    if (hadDelivery)
        emit deliveryChanged();
    if (hadFrames)
        emit framesChanged();
    if (hadEvents)
        emit eventsChanged();
}

std::vector<Diagnostics::Frame> Diagnostics::frames(std::uint32_t display, double within, double now) const
{
    std::vector<Frame> result;
    for (const Frame& record : frames_) {
        // Linear scan of the published frames: those of `display` at most `within` seconds of
        // uptime before `now`, inclusive.
        if (record.display == display && now - record.at.uptime <= within)
            result.push_back(record);
    }
    return result;
}

}  // namespace qm
