#pragma once
// The screen of a device that chose to watch. Its face follows the session's watched host
// alone: with none, the host list (WatchViewHostList.cpp); with one, the host's display across
// the whole screen with the pointer and marks over it, the movable toolbar
// (WatchViewToolbar.cpp) and "Leave" on a floating material with the newest picture behind it.
// Over the picture the tools turn what the user does into marks, remote input, reactions and
// control requests for the host (WatchViewInput.cpp); once a second, while watching, the
// arrival figures, flight records and probe samples go back to the host, sent from the
// screen's own queue, never from the GUI thread (WatchViewReports.cpp).
//
// The screen owns its `VideoReceiver` and wires it to the session for its whole life: made,
// it records "watching_started", installs the packet route and the receiver's callbacks and
// starts its timers; destroyed, it sends a last report while still watching, detaches them and
// resets the receiver. Every message goes to the watched host only, nothing without one.
// Timers run on the clock given, so tests drive them by hand.
//
// GUI thread. The session belongs to the root view; the screen holds it weakly.

#include "App/Packet/PacketTypes.h"
#include "App/Composition/ViewerWiring.h"
#include "App/Views/NameBinding.h"
#include "App/Views/WatchView/WatchState.h"
#include "Platform/Async/Clock.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace qm {

class FloatingMaterial;
class HostList;
class RepeatingTimer;
class SerialQueue;
class SpringAnimation;
class TextButton;
class VideoReceiver;
class VideoView;
class WatchToolbar;

class WatchView final : public QWidget {
    Q_OBJECT
public:
    // What tests replace; the defaults are the application's.
    struct Setup {
        Clock* clock = &Clock::system();
        std::unique_ptr<VideoReceiver> receiver;  // default: with the FFmpeg display layer
        std::function<bool()> cursorProbeOn;      // default: CursorProbe::isOn
        std::function<void(const QString& event, const QVariantMap& params)> recordUsage;  // default: the usage log
    };

    WatchView(Session& session, std::function<void()> leave, NameBinding name, QWidget* parent = nullptr);
    WatchView(Session& session, std::function<void()> leave, NameBinding name, Setup setup, QWidget* parent = nullptr);
    ~WatchView() override;

    WatchState& state() { return state_; }
    VideoReceiver& receiver() { return *receiver_; }

    // Over the picture (view points: the video view's, origin bottom left). Each does nothing
    // while no host is watched.
    void send(QPointF point, Packet::Mark kind);
    void sendInput(QPointF point, std::uint8_t buttons);
    void sendScroll(std::int64_t dx, std::int64_t dy);
    void sendGesture(Packet::SystemGesture gesture);
    void react(Packet::Reaction reaction);
    void askForControl();

    // Opens or closes the toolbar: the chrome morphs and the squish runs from 0 to 1.
    void setToolbarOpen(bool open);

    // Seen by tests.
    bool showsHostList() const;
    HostList* hostList() const { return hostList_; }
    VideoView* videoView() const { return video_; }
    WatchToolbar* toolbar() const { return toolbar_; }
    TextButton* leaveButton() const { return leaveButton_; }
    FloatingMaterial* leaveMaterial() const { return leaveMaterial_; }

    static constexpr double hintAfter = 10.0;      // seconds of an empty host list
    static constexpr double reportEvery = 1.0;     // seconds between reports
    static constexpr double askedFor = 20.0;       // seconds "Asked" shows without an answer
    static constexpr double autoCloseAfter = 6.0;  // seconds an open toolbar stays with the Watch tool
    static constexpr int leaveMargin = 16;         // around the Leave button

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // WatchView.cpp
    void buildWatching();
    void watchingChanged();
    bool isWatching() const;
    void sendToHost(const QByteArray& message, Session::SendMode mode);
    void recordUsage(const QString& event, const QVariantMap& params = {});
    void layoutWatching();
    void pictureChanged();
    void leaveTapped();

    // WatchViewHostList.cpp
    void buildHostList();
    void hostsChanged();
    void showHosts();
    void startOrStopHint();
    void joinOnLaunch();
    void tapped(const PeerId& host);

    // WatchViewReports.cpp
    void startReports();
    void reportOnce();

    // WatchViewToolbar.cpp
    void buildToolbar();
    void restartAutoClose();
    void chooseTool(ViewerTool tool);

    QPointer<Session> session_;
    std::function<void()> leave_;
    NameBinding name_;
    Clock& clock_;
    std::function<bool()> cursorProbeOn_;
    std::function<void(const QString&, const QVariantMap&)> recordUsage_;
    std::unique_ptr<VideoReceiver> receiver_;
    WatchState state_;
    std::unique_ptr<ViewerWiring> wiring_;

    QStackedLayout* faces_ = nullptr;
    HostList* hostList_ = nullptr;
    QWidget* watching_ = nullptr;
    VideoView* video_ = nullptr;
    WatchToolbar* toolbar_ = nullptr;
    FloatingMaterial* leaveMaterial_ = nullptr;
    TextButton* leaveButton_ = nullptr;

    TimerHandle hint_;
    std::unique_ptr<SerialQueue> reports_;
    std::unique_ptr<RepeatingTimer> reportTimer_;
    TimerHandle autoClose_;
    std::unique_ptr<SpringAnimation> squish_;

    // Remote input: a button the host holds for us, and where our last input went.
    bool hostHoldsButton_ = false;
    std::optional<QPointF> lastInput_;
};

}  // namespace qm
