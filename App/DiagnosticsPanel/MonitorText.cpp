/*
 * Turns the hub's published rates, delivery figures and recent frames into the monitor's texts,
 * colours and timeline bars, as pure functions of their arguments and the current uptime.
 * `verdict`, `counts` and `gaps` together describe one viewer. `peakBytes` feeds both `peakLabel`
 * and `timelineBars`, so the label and the bar heights share one scale.
 */
#include "App/DiagnosticsPanel/MonitorText.h"

#include "App/DesignSystem/Theme/Cockpit.h"

#include <algorithm>

namespace qm::monitor {

namespace {

// Plain decimal, no grouping, whatever the locale.
QString whole(std::int64_t value) { return QString::number(static_cast<qlonglong>(value)); }

// Spaces on both sides, so the dot reads as a separator between the parts of the counts and gaps
// lines.
const QString middleDot = QStringLiteral(" \u00B7 ");

}  // namespace

// The order of the figures fixes their order on screen; any drop warns, while the backlog warns
// only from 3 queued frames up.
std::array<Figure, 5> figures(const diagnostics::Rates& rates)
{
    return {{
        {whole(rates.fps), QStringLiteral("fps"), false},
        {QString::number(rates.megabits, 'f', 1), QStringLiteral("Mbit/s"), false},
        {whole(rates.keyframes), QStringLiteral("key"), false},
        {whole(rates.dropped), QStringLiteral("dropped"), rates.dropped > 0},
        {whole(rates.backlog), QStringLiteral("queued"), rates.backlog > 2},
    }};
}

// Silence is checked first, so a stale report wins over any ratio: with a report at uptime 10 and
// now 15, age 5 exceeds 4 and reads "no report for 5s"; an age of exactly 4 is not yet silent.
Line verdict(const diagnostics::Delivery& delivery, double now)
{
    if (delivery.lastReport) {
        const double age = now - delivery.lastReport->uptime;
        if (age > silentAfter)
            return {QStringLiteral("no report for %1s \u2014 the viewer, not the network").arg(QString::number(age, 'f', 0)),
                    Cockpit::danger};
    }
    // Without a ratio, the presence of a report tells a viewer still waiting apart from one with
    // nothing to send. The shown percent is rounded while the warning uses the exact ratio, so
    // 0.946 reads "95%" yet still shows in danger.
    const std::optional<double> ratio = delivery.ratio();
    if (!ratio && !delivery.lastReport)
        return {QStringLiteral("waiting for its first report"), Cockpit::inkSoft};
    if (!ratio)
        return {QStringLiteral("idle \u2014 nothing to send"), Cockpit::inkSoft};
    return {QStringLiteral("%1% delivered over the last few seconds").arg(QString::number(*ratio * 100.0, 'f', 0)),
            *ratio < goodDelivery ? Cockpit::danger : Cockpit::inkSoft};
}

QString counts(const diagnostics::Delivery& delivery)
{
    return whole(delivery.gotFrames) + QStringLiteral(" of ") + whole(delivery.sentFrames) + QStringLiteral(" frames")
           + middleDot + whole(delivery.gotKilobytes) + QStringLiteral(" KB");
}

// After the first report, a worst gap of 500 ms or more shows in danger, otherwise in the soft ink
// at 80% opacity.
std::optional<Line> gaps(const diagnostics::Delivery& delivery)
{
    if (!delivery.lastReport)
        return std::nullopt;
    const QString text = QStringLiteral("arrival gap ") + whole(delivery.maxGapMs) + QStringLiteral(" ms worst") + middleDot
                         + whole(delivery.p95GapMs) + QStringLiteral(" ms p95") + middleDot + whole(delivery.skipped)
                         + QStringLiteral(" skipped");
    return Line{text, delivery.maxGapMs >= longGapMs ? Cockpit::danger : Cockpit::inkSoft.opacity(0.8)};
}

QString logTime(const QDateTime& wall)
{
    // Fixed digits: format strings are not localised.
    return wall.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

std::int64_t peakBytes(const std::vector<diagnostics::Frame>& recent)
{
    // Starting at 1 keeps the peak positive for an empty list or zero-byte frames, so the height
    // division in `timelineBars` never divides by zero.
    std::int64_t peak = 1;
    for (const auto& frame : recent)
        peak = std::max(peak, frame.bytes);
    return peak;
}

QString peakLabel(const std::vector<diagnostics::Frame>& recent, bool recorded)
{
    if (!recorded)
        return QStringLiteral("frames not recorded");
    if (recent.empty())
        return QStringLiteral("nothing sent");
    // Integer division truncates: a 149,999-byte peak reads "peak 146 KB".
    return QStringLiteral("peak ") + whole(peakBytes(recent) / 1024) + QStringLiteral(" KB");
}

std::vector<Bar> timelineBars(const std::vector<diagnostics::Frame>& recent, double now, QSizeF canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double peak = double(peakBytes(recent));
    std::vector<Bar> bars;
    bars.reserve(recent.size());
    for (const auto& frame : recent) {
        const double age = now - frame.at.uptime;
        // The newest frame (age 0) lands at width - 1 and one 20 seconds old at -1; with a width
        // of 200, a frame 5 s old sits at 0.75 x 200 - 1 = 149. Older frames fall left of the
        // canvas.
        const double x = (1.0 - age / timelineSeconds) * w - 1.0;
        Bar bar;
        double height = h;
        if (frame.dropped) {
            bar.kind = Bar::Kind::dropped;
        } else {
            bar.kind = frame.keyframe ? Bar::Kind::keyframe : Bar::Kind::delta;
            // The 1.5 floor keeps tiny frames visible next to a large peak.
            height = std::max(1.5, double(frame.bytes) * h / peak);
        }
        // The top is h - height, so every bar stands on the bottom edge.
        bar.rect = QRectF(x, h - height, 2.0, height);
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace qm::monitor
