#pragma once
// One flight row as it travels from the recorder to the uploader: wall-clock milliseconds,
// the row kind and six text columns, unescaped.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace qm {

using FlightColumns = std::array<QString, 6>;

struct FlightRow {
    std::int64_t ms = 0;  // wall clock, milliseconds since 1970, truncated toward zero
    QString kind;
    FlightColumns columns;

    bool operator==(const FlightRow&) const = default;
};

// Where a service hands the rows it writes (kind and built columns); the receiver stamps `ms`.
using FlightRowSink = std::function<void(const QString& kind, const FlightColumns& columns)>;

}  // namespace qm
