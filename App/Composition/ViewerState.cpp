/*
 * Holds a viewer's control flags and current tool. Each setter compares first and emits its signal
 * only on a real change. controlGranted applies a host answer through those setters, so each
 * signal fires at most once per answer.
 */
#include "App/Composition/ViewerState.h"

namespace qm {

void ViewerState::setMayControl(bool value)
{
    if (value == mayControl_)
        return;
    mayControl_ = value;
    emit mayControlChanged();
}

void ViewerState::setAsked(bool value)
{
    if (value == asked_)
        return;
    asked_ = value;
    emit askedChanged();
}

void ViewerState::setTool(ViewerTool value)
{
    if (value == tool_)
        return;
    tool_ = value;
    emit toolChanged();
}

void ViewerState::controlGranted(bool granted)
{
    setMayControl(granted);
    setAsked(false);
    if (granted)
        setTool(ViewerTool::control());
    else if (tool_.kind == ViewerTool::Kind::control)
        setTool(ViewerTool::watch());
}

}  // namespace qm
