#pragma once
// The pieces of the host screen's column: the header (status dot, status, Monitor and Done),
// the caption under the map, and the activity strip.

#include "App/DesignSystem/Theme/DynamicColor.h"
#include "Platform/Async/Clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace qm {

class SpringAnimation;
class StyledLabel;

// Ascending by Unicode scalar values of the canonically composed texts: case-sensitive and the
// same in every language and region.
bool codePointLess(const QString& a, const QString& b);

// A 9 by 9 dot: the accent while some display is being captured, the hairline otherwise.
class StatusDot final : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);
    bool isLit() const { return lit_; }
    void setLit(bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
};

// A plain button with a 12-point medium label (and an optional symbol before it) on a rounded
// rectangle: the Monitor toggle (filled with the accent while on) and the Done button (on a plate).
class HeaderButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { toggle, plate };
    HeaderButton(const QString& text, const QString& symbol, Look look, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    // From now on a toggle's fill and ink follow `on` on a spring paced by `clock`.
    void animate(Clock& clock, double response, double dampingFraction);
    // How far the toggle's look is towards on: 0 off, 1 on.
    double onFraction() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Look look_;
    bool on_ = false;
    SpringAnimation* fill_ = nullptr;
};

class ShareHeader final : public QWidget {
    Q_OBJECT
public:
    explicit ShareHeader(QWidget* parent = nullptr);
    StatusDot* dot() const { return dot_; }
    StyledLabel* status() const { return status_; }
    HeaderButton* monitor() const { return monitor_; }
    HeaderButton* done() const { return done_; }

private:
    StatusDot* dot_;
    StyledLabel* status_;
    HeaderButton* monitor_;
    HeaderButton* done_;
};

// Footnote text in the soft ink, at most two lines (the second ends in an ellipsis when the text
// is longer), as high as those lines need.
class MapCaption final : public QWidget {
    Q_OBJECT
public:
    explicit MapCaption(QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // The lines as shown at the current width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesAt(int width) const;
    QString text_;
};

// Who is pointing, drawing or reacting on which screen right now, one row per viewer in slot
// order, on a plate. It comes and goes with a fade, and its height follows the number of rows,
// both on a spring (0.18 s, 0.85) paced by the given clock.
class ActivityStrip final : public QWidget {
    Q_OBJECT
public:
    struct Row {
        std::uint8_t slot = 0;
        QString name;    // the viewer's
        QString verb;    // "is pointing at", "is drawing on", or a reaction's symbol, label and dash
        QString screen;  // the display's name
        bool operator==(const Row&) const = default;
    };

    static constexpr double response = 0.18;
    static constexpr double damping = 0.85;

    explicit ActivityStrip(Clock& clock, QWidget* parent = nullptr);
    // The rows shown: the current ones, or while fading out the last ones there were.
    const std::vector<Row>& rows() const { return rows_; }
    void setRows(std::vector<Row> rows);
    // Fades in, or fades out and then hides.
    void setShown(bool shown);
    double opacity() const;
    // Each row as it reads: name, verb and screen.
    QStringList lines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int heightFor(std::size_t rows) const;

    std::vector<Row> rows_;
    bool wanted_ = false;
    SpringAnimation* opacity_;
    SpringAnimation* height_;
};

}  // namespace qm
