#include "App/Views/WatchView/WatchState.h"

#include "Platform/Settings/Settings.h"

#include <QSettings>

namespace qm {

WatchState::WatchState(QObject* parent) : QObject(parent) {}

void WatchState::setToolbarOpen(bool open)
{
    if (open == toolbarOpen_)
        return;
    toolbarOpen_ = open;
    emit toolbarOpenChanged();
}

QString WatchState::spotName() const
{
    const QSettings settings;
    return settings::storedString(settings, spotKey).value_or(toolbarSpot::rawValue(ToolbarSpot::bottom));
}

void WatchState::setSpotName(const QString& name)
{
    if (name == spotName())
        return;
    QSettings().setValue(spotKey, name);
    emit spotNameChanged();
}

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
    if (progress == squishProgress_)
        return;
    squishProgress_ = progress;
    emit squishProgressChanged();
}

}  // namespace qm
