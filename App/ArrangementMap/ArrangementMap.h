#pragma once
// The miniature of the display arrangement on the host screen: one tile per display, placed and
// sized in proportion to where the display sits, naming it, with a short subtitle and a dot for
// every viewer slot active on it. A click selects a display; dragging a tile and letting go asks
// for the display to be moved there. The map keeps no copy of the arrangement: every paint asks
// for each display's current bounds, so it shows whatever is in force when it is redrawn; its
// owner calls `update()` when something it shows has changed.
//
// One custom-painted widget (tiles are not child widgets), so a drop that reloads the owner's
// displays never deletes what is handling the mouse. A new selection eases the tiles' colours
// over 0.14 s; a tile's row of dots comes and goes on a spring (0.18 s, 0.85), scaled from its
// centre and faded. Animation frames follow the given clock. GUI thread.

#include "App/ArrangementMap/ArrangementLayout.h"
#include "App/DesignSystem/Effects/Spring.h"
#include "App/DesignSystem/Effects/Timeline.h"
#include "Platform/Async/Clock.h"
#include "Platform/Screen/FrameSource.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qm {

class ArrangementMap final : public QWidget {
    Q_OBJECT

public:
    static constexpr int canvasHeight = 168;
    static constexpr int padding = 10;
    static constexpr double dragThreshold = 6;  // less movement than this is a click

    // What the map shows, asked for on every paint: each must be cheap and change nothing.
    struct Source {
        std::function<std::vector<CaptureDisplay>()> displays;               // in drawing order
        std::function<std::optional<QRect>(std::uint32_t)> bounds;           // current global bounds
        std::function<QString(const CaptureDisplay&)> title;
        std::function<std::optional<QString>(const CaptureDisplay&)> subtitle;
        std::function<int(const CaptureDisplay&)> viewerCount;               // above 0: watched
        std::function<QList<std::uint8_t>(const CaptureDisplay&)> marking;   // slots, in order
        std::function<std::optional<std::uint32_t>()> selection;
        std::function<void(std::uint32_t)> select;                           // on click and while dragging
        std::function<void(std::uint32_t, QPointF)> onMove;                  // once per finished drag
        Clock* clock = &Clock::system();                                     // paces the animations
    };

    static constexpr double selectionSeconds = 0.14;
    static constexpr double dotsResponse = 0.18;
    static constexpr double dotsDamping = 0.85;

    explicit ArrangementMap(Source source, QWidget* parent = nullptr);

    // The layout of the current displays on the canvas, and a tile's rectangle in this widget's
    // coordinates (drag included), for tests and hit testing.
    ArrangementLayout layout() const;
    std::optional<QRectF> tileRect(std::uint32_t display) const;
    std::optional<std::uint32_t> dragging() const { return dragging_; }
    // While something moves, the map repaints every frame.
    bool isAnimating() const { return timeline_.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Tile {
        CaptureDisplay display;  // bounds: current, from `source.bounds`
        QRectF rect;             // in widget coordinates, drag included
    };
    struct Press {
        std::uint32_t display;
        QPointF at;
        QRect bounds;  // the display's bounds when the press began
        double scale;  // the map's scale then
    };

    QRectF canvas() const;
    std::vector<Tile> tiles() const;  // in stacking order, bottom first
    std::optional<Tile> tileAt(QPointF point) const;
    // The colours of a tile in one state.
    struct Look {
        QColor text, fill, border;
        double borderWidth = 1;
    };
    // A tile's row of dots: how much of it shows (0 to 1), and the slots it shows.
    struct Dots {
        Spring shown{dotsResponse, dotsDamping, 0};
        QList<std::uint8_t> marked;
    };

    static Look lookOf(bool selected, int count);
    Look currentLook(std::uint32_t display, int count) const;
    void advanceAnimations();
    void paintGrid(QPainter& painter) const;
    void paintTile(QPainter& painter, const Tile& tile);

    Source source_;
    Timeline timeline_;
    std::optional<std::uint32_t> shownSelection_;
    std::optional<std::uint32_t> previousSelection_;
    double selectedAt_ = -1e9;
    double lastFrame_ = 0;
    std::map<std::uint32_t, Dots> dots_;
    std::optional<Press> press_;
    std::optional<std::uint32_t> dragging_;
    QPointF translation_;
};

}  // namespace qm
