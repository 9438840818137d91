// The monitor's plain-text report of the hub's published state. Numbers are written the same
// under every locale; names, subjects and details have their line breaks escaped, so every
// entry stays on its own line.

#include "App/Diagnostics/Diagnostics.h"
#include "App/EscapedText.h"

#include <QLocale>
#include <QThread>

#include <algorithm>
#include <vector>

namespace qm {

namespace {

// A date or time format as units: one character outside quotes, or a whole quoted text (quotes
// included), so quoted words are never taken for pattern letters.
struct FormatUnit {
    QString text;
    bool quoted = false;
    bool is(QChar c) const { return !quoted && text == QString(c); }
};

std::vector<FormatUnit> formatUnits(const QString& format)
{
    std::vector<FormatUnit> units;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('\'')) {
            units.push_back({QString(format[i]), false});
            continue;
        }
        qsizetype end = i + 1;
        while (end < format.size() && format[end] != QLatin1Char('\''))
            ++end;
        units.push_back({format.mid(i, end - i + 1), true});
        i = end;
    }
    return units;
}

QString joined(const std::vector<FormatUnit>& units)
{
    QString result;
    for (const FormatUnit& unit : units)
        result += unit.text;
    return result.trimmed();
}

// The end of the run of `letter` that starts at `from`.
std::size_t runEnd(const std::vector<FormatUnit>& units, std::size_t from, QChar letter)
{
    std::size_t to = from;
    while (to < units.size() && units[to].is(letter))
        ++to;
    return to;
}

// A time format without its time zone: the zone's letters go, with the brackets or the space
// that only framed them; quoted text stays as it is.
QString withoutZone(const QString& format)
{
    std::vector<FormatUnit> units = formatUnits(format);
    for (std::size_t i = 0; i < units.size();) {
        if (!units[i].is(QLatin1Char('t'))) {
            ++i;
            continue;
        }
        std::size_t from = i, to = runEnd(units, i, QLatin1Char('t'));  // the units to drop: [from, to)
        if (from > 0 && to < units.size() &&
            ((units[from - 1].is(QLatin1Char('(')) && units[to].is(QLatin1Char(')'))) ||
             (units[from - 1].is(QLatin1Char('[')) && units[to].is(QLatin1Char(']'))))) {
            --from;
            ++to;
        }
        if (from > 0 && units[from - 1].is(QLatin1Char(' ')))
            --from;
        else if (to < units.size() && units[to].is(QLatin1Char(' ')))
            ++to;
        units.erase(units.begin() + std::ptrdiff_t(from), units.begin() + std::ptrdiff_t(to));
        i = from;
    }
    return joined(units);
}

// The locale's abbreviated date ("Jan 5, 2026", "5. Jan. 2026"): its long date format without the
// weekday (and the comma or space after it), the month's name shortened.
QString abbreviatedDate(const QLocale& locale)
{
    std::vector<FormatUnit> units = formatUnits(locale.dateFormat(QLocale::LongFormat));
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t to = runEnd(units, i, QLatin1Char('d')), mTo = runEnd(units, i, QLatin1Char('M'));
        if (to - i >= 3) {
            // The weekday, and the commas and spaces that only separated it from the rest.
            auto separator = [&](std::size_t at) {
                return units[at].is(QLatin1Char(',')) || units[at].is(QLatin1Char(' '));
            };
            std::size_t from = i, end = to;
            while (end < units.size() && separator(end))
                ++end;
            if (end == units.size())
                while (from > 0 && separator(from - 1))
                    --from;
            units.erase(units.begin() + std::ptrdiff_t(from), units.begin() + std::ptrdiff_t(end));
            i = from;
        } else if (mTo - i >= 4) {
            units.erase(units.begin() + std::ptrdiff_t(i + 3), units.begin() + std::ptrdiff_t(mTo));
            i += 3;
        } else {
            i = std::max(i + 1, std::max(to, mTo));
        }
    }
    return joined(units);
}

QString title(const QDateTime& now)
{
    const QLocale locale;
    const QDateTime local = now.toLocalTime();
    // The locale's long time format without the zone: hours, minutes and seconds.
    return QStringLiteral("Quillimarch log — ") + locale.toString(local.date(), abbreviatedDate(locale))
           + QStringLiteral(", ") + locale.toString(local.time(), withoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString screenLine(const QString& name, const diagnostics::Rates& rates)
{
    return QStringLiteral("  ") + escapeLineBreaks(name).leftJustified(22) + QStringLiteral("  ")
           + QString::number(rates.fps).rightJustified(2) + QStringLiteral(" fps  ")
           + QString::number(rates.megabits, 'f', 2).rightJustified(5) + QStringLiteral(" Mbit/s  ")
           + QString::number(rates.keyframes) + QStringLiteral(" key  ") + QString::number(rates.dropped)
           + QStringLiteral(" dropped  backlog ") + QString::number(rates.backlog);
}

QString viewerLine(const QString& name, const diagnostics::Delivery& delivery, double now)
{
    QString delivered = QStringLiteral("no report yet");
    if (auto ratio = delivery.ratio())
        delivered = QString::number(*ratio * 100.0, 'f', 1) + QLatin1Char('%');
    QString silence;
    if (delivery.lastReport) {
        const double age = now - delivery.lastReport->uptime;
        if (age > Diagnostics::silenceSeconds)
            silence = QStringLiteral("  silent ") + QString::number(age, 'f', 0) + QLatin1Char('s');
    }
    return QStringLiteral("  ") + escapeLineBreaks(name) + QStringLiteral("  sent ")
           + QString::number(delivery.sentFrames) + QStringLiteral("  got ") + QString::number(delivery.gotFrames)
           + QStringLiteral("  delivered ") + delivered + QStringLiteral("  gap max ")
           + QString::number(delivery.maxGapMs) + QStringLiteral(" ms  p95 ") + QString::number(delivery.p95GapMs)
           + QStringLiteral(" ms  skipped ") + QString::number(delivery.skipped) + silence;
}

QString eventLine(const diagnostics::Event& event, const std::function<QString(std::uint32_t)>& screenName)
{
    return QStringLiteral("  ") + event.at.wall.toLocalTime().toString(QStringLiteral("HH:mm:ss"))
           + QStringLiteral("  ") + diagnostics::rawValue(event.category).leftJustified(8) + QStringLiteral("  ")
           + escapeLineBreaks(diagnostics::subjectShown(event, screenName)) + QStringLiteral("  ")
           + escapeLineBreaks(diagnostics::detailShown(event, screenName));
}

}  // namespace

QString Diagnostics::transcript(const std::function<QString(std::uint32_t)>& screenName) const
{
    Q_ASSERT(QThread::currentThread() == thread());
    const TimePoint at = now();
    QStringList lines{title(at.wall), QString(), QStringLiteral("SCREENS")};
    // The maps keep displays in ascending id order and viewers in plain, case-sensitive order.
    for (const auto& [display, rates] : rates_)
        lines.append(screenLine(screenName ? screenName(display) : QString::number(display), rates));
    lines.append(QString());
    lines.append(QStringLiteral("VIEWERS"));
    for (const auto& [name, delivery] : delivery_)
        lines.append(viewerLine(name, delivery, at.uptime));
    lines.append(QString());
    lines.append(QStringLiteral("LOG"));
    for (const Event& event : events_)
        lines.append(eventLine(event, screenName));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qm
