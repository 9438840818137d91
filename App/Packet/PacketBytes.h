#pragma once
// Big-endian reading and writing for the wire format. Only the Packet sources use this.

#include <QByteArray>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qm::Packet::bytes {

inline std::uint8_t u8(const QByteArray& blob, qsizetype at) { return static_cast<std::uint8_t>(blob[at]); }

// The caller has checked that the bytes exist.
inline std::uint16_t be16(const QByteArray& blob, qsizetype at)
{
    return static_cast<std::uint16_t>((std::uint32_t(u8(blob, at)) << 8) | u8(blob, at + 1));
}

inline std::uint32_t be32(const QByteArray& blob, qsizetype at)
{
    return (std::uint32_t(be16(blob, at)) << 16) | be16(blob, at + 2);
}

inline std::uint64_t be64(const QByteArray& blob, qsizetype at)
{
    return (std::uint64_t(be32(blob, at)) << 32) | be32(blob, at + 4);
}

inline void append8(QByteArray& out, std::uint8_t value) { out.append(static_cast<char>(value)); }

inline void appendBE(QByteArray& out, std::uint16_t value)
{
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 2);
}

inline void appendBE(QByteArray& out, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

inline void appendBE(QByteArray& out, std::uint64_t value)
{
    appendBE(out, static_cast<std::uint32_t>(value >> 32));
    appendBE(out, static_cast<std::uint32_t>(value));
}

// One coordinate of a normalized point as sent: <= 0 becomes 0, above 1 becomes 1, anything
// else (a NaN too) passes; then the nearest float, its bits big-endian. Never out of float range.
inline void appendCoordinate(QByteArray& out, double value)
{
    double clamped = value;
    if (value <= 0)
        clamped = 0;
    else if (value > 1)
        clamped = 1;
    appendBE(out, std::bit_cast<std::uint32_t>(static_cast<float>(clamped)));
}

struct Point {
    double x;
    double y;
};

// A normalized point at `at` (two floats): nothing unless both are finite and within 0...1.
// Negative zero reads as zero.
inline std::optional<Point> point(const QByteArray& blob, qsizetype at)
{
    const auto coordinate = [&](qsizetype offset) -> std::optional<double> {
        const float value = std::bit_cast<float>(be32(blob, offset));
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            return std::nullopt;
        return double(value) + 0.0;  // -0 + 0 is +0
    };
    const auto x = coordinate(at);
    const auto y = coordinate(at + 4);
    if (!x || !y)
        return std::nullopt;
    return Point{*x, *y};
}

}  // namespace qm::Packet::bytes
