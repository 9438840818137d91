/*
 * Keeps the viewer screen's own state, where each setter compares before storing and signalling.
 * The toolbar spot lives in a stored setting whose default is the bottom spot's raw value, and its
 * changed signal is forwarded as spotNameChanged, so listeners hear about a change whoever wrote
 * it.
 */
#include "App/Views/WatchView/WatchState.h"

namespace qm {

WatchState::WatchState(QObject* parent)
    : QObject(parent), spot_(QString::fromLatin1(spotKey), toolbarSpot::rawValue(ToolbarSpot::bottom))
{
    connect(&spot_, &StoredSetting::changed, this, &WatchState::spotNameChanged);
}

void WatchState::setToolbarOpen(bool open)
{
    if (open == toolbarOpen_)
        return;
    toolbarOpen_ = open;
    emit toolbarOpenChanged();
}

// No comparison happens here; any notification comes only through the stored setting's changed
// signal.
void WatchState::setSpotName(const QString& name) { spot_.setValue(name); }

// Unknown stored text reads as the bottom spot but is not overwritten.
ToolbarSpot WatchState::spot() const { return toolbarSpot::fromRawValue(spotName()).value_or(ToolbarSpot::bottom); }

void WatchState::setNudge(QPointF nudge)
{
    if (nudge == nudge_)
        return;
    nudge_ = nudge;
    emit nudgeChanged();
}

void WatchState::setSearchedAWhile(bool value)
{
    if (value == searchedAWhile_)
        return;
    searchedAWhile_ = value;
    emit searchedAWhileChanged();
}

void WatchState::setSquishProgress(double progress)
{
    // The progress is compared exactly, so any different value, however close, signals.
    if (progress == squishProgress_)
        return;
    squishProgress_ = progress;
    emit squishProgressChanged();
}

}  // namespace qm
