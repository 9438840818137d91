#pragma once
// What a viewer's screen shows of remote control and its tools: whether the host lets this
// viewer control it, whether a request for control is waiting for the host's answer ("Asked"),
// and the current tool. The host's answers change it through `controlGranted`; the screen reads
// it and writes the tool and `asked` as the user acts. Each setter signals only a real change.
//
// GUI thread.

#include "App/VideoView.h"

#include <QObject>

namespace qm {

class ViewerState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool mayControl() const { return mayControl_; }
    bool asked() const { return asked_; }
    ViewerTool tool() const { return tool_; }

    void setMayControl(bool value);
    void setAsked(bool value);
    void setTool(ViewerTool value);

    // The host's answer: a grant (true), or a refusal or revocation (false). Sets `mayControl`
    // to it and clears `asked`; a grant switches the tool to control, a refusal switches it from
    // control back to watch, and any other tool stays.
    void controlGranted(bool granted);
    // Control can no longer hold: the connection to the host was lost, or the viewer watches
    // another host, which granted nothing. The same as a revocation.
    void controlEnded() { controlGranted(false); }

signals:
    void mayControlChanged();
    void askedChanged();
    void toolChanged();

private:
    bool mayControl_ = false;
    bool asked_ = false;
    ViewerTool tool_ = ViewerTool::watch();
};

}  // namespace qm
