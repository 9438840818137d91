#pragma once
// The viewer screen's state, shared by its host list and reports, its input operations and its
// toolbar. What the host's answers change (may-control, "Asked", the tool) is the viewer state
// the composition root wires to the receiver; the rest belongs to the screen alone. Every
// setter signals only a real change.
//
// GUI thread.

#include "App/ToolbarSpot.h"
#include "Platform/Settings/StoredSetting.h"
#include "App/Composition/ViewerState.h"

#include <QObject>
#include <QPointF>
#include <QString>

namespace qm {

class WatchState final : public QObject {
    Q_OBJECT
public:
    explicit WatchState(QObject* parent = nullptr);

    // tool, mayControl, asked.
    ViewerState& viewer() { return viewer_; }
    const ViewerState& viewer() const { return viewer_; }
    ViewerTool tool() const { return viewer_.tool(); }

    // The toolbar shows all tools (true) or its one round button (false).
    bool toolbarOpen() const { return toolbarOpen_; }
    void setToolbarOpen(bool open);

    // The stored "ToolbarSpot" text (every writer's change reaches it); "bottom" when unset.
    QString spotName() const { return spot_.value(); }
    void setSpotName(const QString& name);
    // The spot the text names, or the bottom for any other text (which stays stored).
    ToolbarSpot spot() const;

    // The toolbar's drag offset in points; zero at rest.
    QPointF nudge() const { return nudge_; }
    void setNudge(QPointF nudge);

    // The empty host list has been shown for 10 seconds (never goes back to false).
    bool searchedAWhile() const { return searchedAWhile_; }
    void setSearchedAWhile(bool value);

    // Progress of the toolbar's squish while it opens or closes.
    double squishProgress() const { return squishProgress_; }
    void setSquishProgress(double progress);

    static constexpr const char* spotKey = "ToolbarSpot";

signals:
    void toolbarOpenChanged();
    void spotNameChanged();
    void nudgeChanged();
    void searchedAWhileChanged();
    void squishProgressChanged();

private:
    ViewerState viewer_;
    StoredString spot_;
    bool toolbarOpen_ = false;
    QPointF nudge_;
    bool searchedAWhile_ = false;
    double squishProgress_ = 0;
};

}  // namespace qm
