#pragma once
// What the monitor panel writes and where its timeline bars go, as plain functions of the
// hub's published values and the current uptime. Numbers are written the same under every
// locale: whole numbers as plain decimal integers without grouping, fractions with a point.

#include "App/DesignSystem/Theme/DynamicColor.h"
#include "App/Diagnostics/DiagnosticsTypes.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm::monitor {

// A text and the colour it is shown in.
struct Line {
    QString text;
    DynamicColor color;
    bool operator==(const Line&) const = default;
};

// One figure of a display: its value, its unit under it, and whether it warns.
struct Figure {
    QString value;
    QString unit;
    bool warn = false;
    bool operator==(const Figure&) const = default;
};

// A captured display's five figures: fps, Mbit/s, key, dropped (warns above 0), queued
// (warns above 2).
std::array<Figure, 5> figures(const diagnostics::Rates& rates);

// A viewer is silent once its last report is more than this old.
inline constexpr double silentAfter = 4.0;
// Delivery below this share is shown as a warning.
inline constexpr double goodDelivery = 0.95;
// A worst arrival gap of this many milliseconds or more is shown as a warning.
inline constexpr std::int64_t longGapMs = 500;

// The plain-language verdict on a viewer's delivery at uptime `now`.
Line verdict(const diagnostics::Delivery& delivery, double now);
// "1790 of 1800 frames · 5120 KB"
QString counts(const diagnostics::Delivery& delivery);
// "arrival gap 120 ms worst · 33 ms p95 · 2 skipped", only once the viewer has reported.
std::optional<Line> gaps(const diagnostics::Delivery& delivery);

// The time of a log row, "HH:mm:ss.SSS" in the local time zone.
QString logTime(const QDateTime& wall);

// The frame timeline covers this many seconds.
inline constexpr double timelineSeconds = 20;

// The largest frame among `recent`, at least 1.
std::int64_t peakBytes(const std::vector<diagnostics::Frame>& recent);
// "peak 146 KB", or "nothing sent" without recent frames; "frames not recorded" when the hub
// keeps no frame records (an empty timeline then says nothing about what was sent).
QString peakLabel(const std::vector<diagnostics::Frame>& recent, bool recorded = true);

// One bar of the timeline, in the canvas's top-left coordinates.
struct Bar {
    enum class Kind { keyframe, delta, dropped };
    QRectF rect;
    Kind kind = Kind::delta;
    bool operator==(const Bar&) const = default;
};

// The bars of `recent` (oldest first, so later bars paint over earlier ones) on a canvas of
// `canvas` size at uptime `now`: 2 wide, the left edge at (1 - age / 20) x width - 1, standing
// on the bottom; a dropped frame is full height, any other max(1.5, bytes x height / peak).
std::vector<Bar> timelineBars(const std::vector<diagnostics::Frame>& recent, double now, QSizeF canvas);

}  // namespace qm::monitor
