#pragma once
// The host's coordinator of all viewers during one sharing run: which display each viewer
// watches, one capture per watched display, video routing with back-pressure, slots and the
// activity feed, and who holds remote control. Lives on the GUI thread and is held by a
// shared_ptr; its long operations (`sync`, `assign`, `stop`, the recovery from a lost display)
// run as one chain of GUI-thread coroutines, one at a time in call order, while viewer messages
// still run between their awaits. Encoder threads and send jobs only reach `BroadcastRouter`.
//
// The class spans several files: lifecycle (BroadcastLifecycle.cpp), slots and activity
// (BroadcastSlots.cpp), control (BroadcastControl.cpp), viewer messages (BroadcastMessages.cpp)
// its seams filled from the process-wide services (BroadcastServices.cpp) and what the host
// screen asks beyond the lifecycle: identify and the capture status (BroadcastScreen.cpp).

#include "App/Broadcast/BroadcastActivity.h"
#include "App/Broadcast/BroadcastCapture.h"
#include "App/Broadcast/BroadcastRouter.h"
#include "App/Broadcast/CursorPump.h"
#include "App/Broadcast/MessageDrops.h"
#include "App/Diagnostics/Diagnostics.h"
#include "App/FlightRecorder/FlightRow.h"
#include "App/Packet/PacketTypes.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Async/TaskChain.h"
#include "Platform/Net/PeerId.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The host's input side of remote control: trust, posting a controller's pointer, scroll and
// gestures, releasing its held buttons, and watching the host's own mouse. `Control` is the real
// one; the default is not trusted, posts nothing and knows no display. GUI thread only.
class HostInputSeam {
public:
    virtual ~HostInputSeam() = default;
    // Whether input may be posted on this machine (asked on every grant, before the watch).
    virtual bool trusted() { return false; }
    // The display's global bounds now, or nothing when it is not known (or empty).
    virtual std::optional<QRect> displayBounds(std::uint32_t display) { return std::nullopt; }
    // One input sample of `peer` at `at` (global points) on the display with bounds `display`:
    // turned into pointer actions by the peer's pointer state and posted.
    virtual void pointerInput(const PeerId& peer, std::uint8_t buttons, QPointF at, QRect display) {}
    // Posts button-ups for whatever `peer` still holds and forgets its pointer state.
    virtual void releasePointer(const PeerId& peer) {}
    virtual void scroll(int dx, int dy) {}
    virtual void systemGesture(Packet::SystemGesture gesture) {}
    // Local mouse activity calls `arrived` on the GUI thread while watching. False when the
    // watch could not start: the presenter could not take the pointer back, so no control.
    virtual bool startWatching(std::function<void()> arrived) { return false; }
    virtual void stopWatching() {}
};

class Broadcast final : public QObject, public std::enable_shared_from_this<Broadcast> {
    Q_OBJECT

public:
    static constexpr int maxWidth = 1920;
    static constexpr std::int64_t startBitrate = 5'000'000;
    static constexpr double cursorInterval = 0.016;

    struct Dependencies {
        PacketSend send;                 // the session's sender
        CaptureFactory makeCapture;      // a new capture for one display
        DisplayLister listDisplays;      // the system's displays now
        std::function<void(std::uint8_t)> forgetSlot;  // removes a slot's marks from every board
        std::function<void()> clearMarks;              // empties every board
        std::function<void()> flushUpload;             // sends the flight rows gathered so far
        std::function<void(const QString&, const QVariantMap&)> recordUsage;
        // Applies one viewer mark to the display's board and tells the host's views to redraw.
        std::function<void(std::uint32_t display, std::uint8_t slot, Packet::Mark, double x, double y)> applyMark;
        FlightRowSink flightRows;  // viewers' flight and probe records, as flight rows
        std::shared_ptr<HostInputSeam> input;
        // Makes the pointer pump; a pump that sends nothing when absent.
        CursorPumpFactory makeCursorPump;
        Clock* clock = &Clock::system();
        Diagnostics* diagnostics = nullptr;  // Diagnostics::shared() when null
    };

    static std::shared_ptr<Broadcast> create(Dependencies dependencies);
    // The process-wide services for every seam still empty: the mark store, the flight
    // recorder and uploader, and the usage log.
    static void useSharedServices(Dependencies& dependencies);
    ~Broadcast() override;

    // Lifecycle, GUI thread. Each runs as one link of the chain and returns when it has run.
    QCoro::Task<> sync(QList<PeerId> peers, std::optional<std::uint32_t> fallback, std::vector<CaptureDisplay> displays);
    QCoro::Task<> assign(PeerId peer, std::uint32_t display, std::vector<CaptureDisplay> displays);
    QCoro::Task<> stop();

    // Observed state, GUI thread.
    const QHash<PeerId, std::uint32_t>& assignments() const { return assignments_; }
    const std::optional<QString>& problem() const { return problem_; }
    const QHash<PeerId, BroadcastActivity>& activity() const { return activity_; }
    const QSet<PeerId>& controlled() const { return controlled_; }
    const QList<PeerId>& controlRequests() const { return controlRequests_; }

    // One blob a viewer sent, from any thread: decoded here, handled on the GUI thread in
    // arrival order while the coordinator lives. A blob that does not decode is dropped, and so
    // is remote input from a viewer the router does not list as a controller.
    void receive(const QByteArray& data, const PeerId& from);
    // Messages of one viewer waiting for the GUI thread are bounded: past the cap they are
    // dropped, so a flood cannot grow the queue while the GUI thread is behind.
    static constexpr int maxWaitingPerViewer = 1024;
    // The messages of every viewer waiting for the GUI thread now. Any thread.
    int waitingMessages() const;

    // Slots and the feed.
    std::uint8_t slot(const PeerId& peer);
    void pruneActivity();
    QList<std::uint8_t> marking(std::uint32_t display) const;
    QList<PeerId> viewers(std::uint32_t display) const;
    // Writes `peer`'s feed entry (always notifies) or removes it.
    void setActivity(const PeerId& peer, const BroadcastActivity& entry);
    void removeActivity(const PeerId& peer);

    // Flashes the identify border on every viewer of `display`: the identify message, reliably.
    // Sends nothing when the display has no viewer.
    void identify(std::uint32_t display);
    // Whether any display is being captured now; `capturesChanged` follows it.
    bool capturing() const;

    // Remote control. `setControl` returns false only when a grant is refused for lack of trust.
    bool setControl(const PeerId& peer, bool granted);
    void denyControl(const PeerId& peer);
    // A viewer asked for control; it waits in `controlRequests` for the host's answer.
    void addControlRequest(const PeerId& peer);
    // True while the host's own mouse was used less than 2.0 s ago. Any thread.
    bool localInputHolds() const;

    // For the cursor pump and tests.
    bool cursorPumpRunning() const { return cursorPump_ != nullptr; }
    BroadcastRouter& router() { return *router_; }
    // The running capture of each display, in display order.
    std::map<std::uint32_t, std::shared_ptr<BroadcastCapture>> captures() const;

signals:
    void assignmentsChanged();
    void problemChanged();
    void activityChanged();
    void controlledChanged();
    void controlRequestsChanged();
    // A capture started or stopped (published at the end of each lifecycle operation).
    void capturesChanged();

private:
    // What the coordinator keeps for one display. Its parts live differently: the capture while
    // the display is watched and started; the acknowledgements until the next reconcile, stop or
    // loss of the display; the keyframe time until a stop; the refresh time for the whole run.
    // Both times outlive the capture. The lifecycle operations drop a record once it is empty.
    struct DisplayState {
        std::shared_ptr<BroadcastCapture> capture;
        std::optional<double> lastForced;     // uptime of the last keyframe request passed on
        std::optional<double> lastRefreshed;  // uptime of the last refresh request passed on
        // Per token, the viewers that acknowledged it, oldest first.
        std::deque<std::pair<std::uint64_t, QSet<PeerId>>> ltrAcks;

        bool empty() const { return !capture && !lastForced && !lastRefreshed && ltrAcks.empty(); }
    };

    explicit Broadcast(Dependencies dependencies);

    // Runs `perform` as one link of the chain; returns when it has run.
    QCoro::Task<> chained(std::function<QCoro::Task<>()> perform);
    QCoro::Task<> performSync(QList<PeerId> peers, std::optional<std::uint32_t> fallback,
                              std::vector<CaptureDisplay> displays);
    QCoro::Task<> performAssign(PeerId peer, std::uint32_t display, std::vector<CaptureDisplay> displays);
    QCoro::Task<> performStop();
    QCoro::Task<> reconcile(std::vector<CaptureDisplay> displays);
    QCoro::Task<std::shared_ptr<BroadcastCapture>> performDropCapture(std::uint32_t display);
    static QCoro::Task<> dropCapture(std::shared_ptr<Broadcast> self, std::uint32_t display);
    void displayGone(std::uint32_t display);
    void rebuildRouting();
    void requestKeyframe(const PeerId& peer);
    void syncCursorPump();
    void startCursorPumpIfNeeded();
    void publishCaptures();

    // Viewer messages, GUI thread (BroadcastMessages.cpp).
    void handle(const Packet::Message& message, const PeerId& peer);
    mutable std::mutex waitingLock_;  // guards waiting_ and drops_
    QHash<PeerId, int> waiting_;      // posted, not yet handled
    MessageDrops drops_;              // dropped in `receive`, not yet said
    // Logs what `receive` dropped since the last time; at every tick of the hub and at stop.
    void sayDrops();
    void handleMark(const PeerId& peer, Packet::Mark kind, double x, double y);
    void handleReaction(const PeerId& peer, Packet::Reaction reaction);
    void handleTelemetry(const PeerId& peer, const Telemetry& report);
    void handleAck(const PeerId& peer, std::uint64_t token);
    void handleFlight(const PeerId& peer, const std::vector<Packet::FlightRecord>& records);
    void handleProbe(const PeerId& peer, const std::vector<Packet::ProbeSample>& samples);
    void handleInput(const PeerId& peer, std::uint8_t buttons, double x, double y);
    void handleThrottled(const PeerId& peer, std::optional<double> DisplayState::*last, double interval, bool keyframe);
    void handleRequestControl(const PeerId& peer);
    std::optional<std::uint32_t> displayOf(const PeerId& peer) const;
    // The display of a controller whose input is taken now (no local mouse use lately).
    std::optional<std::uint32_t> inputDisplay(const PeerId& peer) const;
    BroadcastCapture* captureOf(std::uint32_t display) const;
    // Drops the records with nothing left in them.
    void forgetEmptyDisplays();

    void revokeAllControl();
    bool startWatchingLocalInput();
    void stopWatchingLocalInput();
    void localInputArrived(std::uint64_t watch);
    void publishControlling();

    // Setters that notify only on a real change.
    // Replaces the assignments; viewers moved from one display to another lose the marks they
    // were shown of the old one (`clearMarksOf`).
    void setAssignments(QHash<PeerId, std::uint32_t> value);
    // Tells `viewers` to clear every slot's marks: a viewer is shown the marks of the display it
    // watches only, and the wire does not say which display a mark belongs to.
    void clearMarksOf(const QList<PeerId>& viewers);
    void setProblem(std::optional<QString> value);
    void setControlled(QSet<PeerId> value);
    void setControlRequests(QList<PeerId> value);
    void writeActivity(QHash<PeerId, BroadcastActivity> value);

    template <typename Subject, typename Detail>
    void log(Diagnostics::Category category, Subject&& subject, Detail&& detail)
    {
        diagnostics_.log(category, std::forward<Subject>(subject), std::forward<Detail>(detail));
    }

    Dependencies deps_;
    Clock& clock_;
    Diagnostics& diagnostics_;

    QHash<PeerId, std::uint32_t> assignments_;
    std::optional<QString> problem_;
    QHash<PeerId, BroadcastActivity> activity_;
    QHash<PeerId, std::uint8_t> slots_;
    QSet<PeerId> controlled_;
    QList<PeerId> controlRequests_;
    bool watchingLocalInput_ = false;
    std::uint64_t localInputWatch_ = 0;  // raised at every start: a stale watch's events are ignored
    std::map<std::uint32_t, DisplayState> displays_;
    std::vector<std::uint32_t> publishedCaptures_;  // the captured displays last signalled

    std::shared_ptr<BroadcastRouter> router_;
    TaskChain chain_;
    std::shared_ptr<CursorPump> cursor_;
    SerialQueue cursorQueue_;
    std::unique_ptr<RepeatingTimer> cursorPump_;
};

}  // namespace qm
