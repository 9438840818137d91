#pragma once
// A stand-in for the composition root's viewer state and wiring while they are not in the tree:
// the same names and calls, in a namespace of its own so that it never collides with them.
// Only Neighbours.h names it, and only when the real ones are missing.

#include "App/Session/Session.h"
#include "App/VideoReceiver/VideoReceiver.h"
#include "App/VideoView.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

namespace qm::standin {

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

    void controlGranted(bool granted);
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

class ViewerWiring final : public QObject {
    Q_OBJECT
public:
    ViewerWiring(Session& session, VideoReceiver& receiver, ViewerState& state);
    ~ViewerWiring() override;

    void sendToHost(const QByteArray& message, Session::SendMode mode = Session::SendMode::reliable);

private:
    VideoReceiver& receiver_;
    ViewerState& state_;
    QPointer<Session> session_;
};

}  // namespace qm::standin
