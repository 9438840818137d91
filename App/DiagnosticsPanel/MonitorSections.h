#pragma once
// The monitor's two middle sections: GOING OUT (per captured display: the send figures of the
// last second and, with "Frames" on, a 20-second timeline of the frames sent) and ARRIVING (per
// viewer: a plain-language verdict on its delivery and its arrival figures). They keep no
// state of their own: every `refresh` recomputes order, recent frames, peaks and ages from the
// hub's published lists and the current uptime. A block is identified by its display or
// viewer name and lives as long as the hub publishes it.

#include "App/DesignSystem/Theme/DynamicColor.h"
#include "App/DiagnosticsPanel/MonitorText.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace qm {

class Diagnostics;
class KeycapTag;
class StyledLabel;

namespace monitor {

// The monospaced caption styles of the panel.
QFont monoCaption();
QFont monoCaption2();

// One legend entry: a 7 by 7 square of the colour and the label.
class Swatch final : public QWidget {
    Q_OBJECT
public:
    Swatch(DynamicColor color, const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor color_;
    QString label_;
};

// One figure: the value on a keycap (danger when it warns), the unit under it.
class FigureView final : public QWidget {
    Q_OBJECT
public:
    explicit FigureView(QWidget* parent = nullptr);
    void set(const Figure& figure);
    KeycapTag* keycap() const { return keycap_; }
    StyledLabel* unit() const { return unit_; }

private:
    KeycapTag* keycap_;
    StyledLabel* unit_;
};

// The frame timeline of one display: the box with its bars and peak label, and the scale under it.
class FrameTimeline final : public QWidget {
    Q_OBJECT
public:
    static constexpr int canvasHeight = 76;
    static constexpr int padX = 7;
    static constexpr int padY = 6;

    explicit FrameTimeline(QWidget* parent = nullptr);
    // The recent frames (oldest first), the uptime they are measured against, and whether the
    // hub records frames at all.
    void setFrames(std::vector<diagnostics::Frame> recent, double now, bool recorded = true);
    QString label() const { return peakLabel(recent_, recorded_); }
    // The canvas, in this widget's coordinates.
    QRectF canvasRect() const;
    std::vector<Bar> bars() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int boxHeight() const { return canvasHeight + 2 * padY; }
    std::vector<diagnostics::Frame> recent_;
    double now_ = 0;
    bool recorded_ = true;
};

// A captured display: its label, five figures and, with "Frames" on, its timeline.
class DisplayBlock final : public QWidget {
    Q_OBJECT
public:
    explicit DisplayBlock(QWidget* parent = nullptr);
    void set(const QString& name, const diagnostics::Rates& rates);
    StyledLabel* name() const { return name_; }
    const std::vector<FigureView*>& figures() const { return figures_; }
    FrameTimeline* timeline() const { return timeline_; }

private:
    StyledLabel* name_;
    std::vector<FigureView*> figures_;
    FrameTimeline* timeline_;
};

// GOING OUT.
class OutgoingSection final : public QWidget {
    Q_OBJECT
public:
    explicit OutgoingSection(QWidget* parent = nullptr);
    void refresh(const Diagnostics& hub, double now, bool showFrames, const std::function<QString(std::uint32_t)>& screenName);

    // Displays in the order shown.
    std::vector<std::uint32_t> order() const;
    DisplayBlock* block(std::uint32_t display) const;
    QWidget* legend() const { return legend_; }
    StyledLabel* empty() const { return empty_; }

private:
    QVBoxLayout* layout_;
    QWidget* legend_;
    StyledLabel* empty_;
    std::map<std::uint32_t, DisplayBlock*> blocks_;
};

// A viewer: its name, the verdict, the counts and, once it reported, the gaps.
class ViewerBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ViewerBlock(QWidget* parent = nullptr);
    void set(const QString& name, const diagnostics::Delivery& delivery, double now);
    StyledLabel* name() const { return name_; }
    StyledLabel* verdict() const { return verdict_; }
    StyledLabel* counts() const { return counts_; }
    StyledLabel* gaps() const { return gaps_; }

private:
    StyledLabel* name_;
    StyledLabel* verdict_;
    StyledLabel* counts_;
    StyledLabel* gaps_;
};

// ARRIVING.
class ArrivingSection final : public QWidget {
    Q_OBJECT
public:
    explicit ArrivingSection(QWidget* parent = nullptr);
    void refresh(const Diagnostics& hub, double now);

    // Viewers in the order shown.
    std::vector<QString> order() const;
    ViewerBlock* block(const QString& viewer) const;
    StyledLabel* empty() const { return empty_; }

private:
    QVBoxLayout* layout_;
    StyledLabel* empty_;
    std::map<QString, ViewerBlock*> blocks_;
};

}  // namespace monitor
}  // namespace qm
