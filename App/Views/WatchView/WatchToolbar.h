#pragma once
// The viewer's floating toolbar over the video: closed, one round button showing the current
// tool; open, a bar of tools, reactions, Erase and Close (with labels when they fit the
// picture's width, symbols only otherwise). It rests 20 points in from the edges at one of six
// spots; dragging it more than 8 points moves it with the pointer and, on release, to the
// spot nearest the pointer, and never clicks the button under the press. Opening and closing
// morph its chrome between the round button and the bar with a spring while the squish effect
// runs; under Reduce Motion the morph stays and the squish does not distort.
//
// A child of the watching layout, which it covers only where its chrome is (its padding lets
// clicks through to the video). It reads the screen's state and acts through `Actions`.
// GUI thread.

#include "App/Packet/PacketTypes.h"
#include "App/ToolbarSpot.h"
#include "App/Views/WatchView/ToolbarDrag.h"
#include "Platform/Async/Clock.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace qm {

class ClosedToolbarButton;
class FloatingMaterial;
class SpringAnimation;
class ToolButton;
class ToolbarSquish;
class WatchState;
struct ViewerTool;

class WatchToolbar final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(bool open)> setOpen;
        std::function<void(ViewerTool tool)> choose;  // a tool button (Watch, Point, Draw, Control)
        std::function<void()> ask;
        std::function<void(Packet::Reaction)> react;
        std::function<void()> erase;
    };

    static constexpr int padding = 20;
    static constexpr int closedRadius = 22;
    static constexpr int openRadius = 16;
    static constexpr int spacing = 7;
    // Springs: the morph (and the squish) and the settling into a new spot.
    static constexpr double morphResponse = 0.2, morphDamping = 0.85;
    static constexpr double settleResponse = 0.25, settleDamping = 0.85;

    // `container` is the watching layout; the toolbar places itself in its whole area.
    WatchToolbar(WatchState& state, Actions actions, Clock& clock, QWidget* container);
    ~WatchToolbar() override;

    // Places the toolbar for the container's current size, spot, drag offset and morph.
    void relayout();
    // The newest picture and where the container shows it, for the chrome's material.
    void setBackdrop(const QImage& picture, const QRectF& pictureInContainer);

    // Seen by tests.
    double morph() const;
    bool isSettling() const;
    bool showsLabels() const;
    QRect chromeInContainer() const;
    ToolbarSquish* squish() const { return squish_; }
    ClosedToolbarButton* closedButton() const { return closed_; }
    // The open bar's buttons of the row shown, from left to right.
    QList<QAbstractButton*> openButtons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        ToolButton* watch = nullptr;
        ToolButton* point = nullptr;
        ToolButton* draw = nullptr;
        ToolButton* control = nullptr;
        ToolButton* ask = nullptr;
    };

    Row buildRow(bool named);
    void refresh();
    void refreshRow(const Row& row);
    const Row& shownRow() const;
    void filterEvents(QWidget* widget);
    void dropped(QPointF inContainer);
    void cancelPress();
    void updateBackdrop();

    WatchState& state_;
    Actions actions_;
    ClosedToolbarButton* closed_;
    Row named_;
    Row symbols_;
    bool labelsFit_ = true;
    FloatingMaterial* closedChrome_;
    FloatingMaterial* openChrome_;
    ToolbarSquish* squish_;
    std::unique_ptr<SpringAnimation> morph_;
    std::unique_ptr<SpringAnimation> settle_;
    QPointF settleFrom_;  // the offset the settling spring brings back to zero
    ToolbarDrag drag_;
    QPointer<QAbstractButton> pressed_;
    QPointer<QWidget> pressedWidget_;  // where the press began: a button, the chrome or the toolbar
    QPointF dragBase_;  // the offset when the press began
    QImage backdrop_;
    QRectF backdropRect_;
};

}  // namespace qm
