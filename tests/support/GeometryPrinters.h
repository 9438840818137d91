/*
 * Four PrintTo overloads that GoogleTest calls when a failed assertion prints a QPoint, QPointF,
 * QSize or QRect: points print as (x, y), sizes as WxH, and rectangles as their top-left corner
 * followed by their size.
 */
#pragma once
// Readable GoogleTest messages for Qt's geometry values ("(1920, 0 1280x800)" instead of bytes).

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <ostream>

inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QPointF& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* out) { *out << s.width() << "x" << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}
