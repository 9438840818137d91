#pragma once
// The host's coordinator of all viewers during one sharing run: which display each viewer
// watches, one capture per watched display, video routing with back-pressure, slots and the
// activity feed, and who holds remote control. Lives on the GUI thread and is held by a
// shared_ptr; its long operations (`sync`, `assign`, `stop`, the recovery from a lost display)
// run as one chain of GUI-thread coroutines, one at a time in call order, while viewer messages
// still run between their awaits. Encoder threads and send jobs only reach `BroadcastRouter`.
//
// The class spans several files: lifecycle (BroadcastLifecycle.cpp), slots and activity
// (BroadcastSlots.cpp) and control (BroadcastControl.cpp).

#include "App/BroadcastActivity.h"
#include "App/BroadcastCapture.h"
#include "App/BroadcastRouter.h"
#include "App/CursorPump.h"
#include "App/Diagnostics.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Async/TaskChain.h"
#include "Platform/Net/PeerId.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// The host's pointer and local-input side of remote control: releasing a controller's held
// buttons and watching the host's own mouse. The input layer fills it; the default does nothing.
class HostInputSeam {
public:
    virtual ~HostInputSeam() = default;
    // Whether input may be posted on this machine (asked on every grant).
    virtual bool trusted() { return true; }
    // Posts button-ups for whatever `peer` still holds and forgets its pointer state.
    virtual void releasePointer(const PeerId& peer) {}
    // Local mouse activity calls `arrived` on the GUI thread while watching.
    virtual void startWatching(std::function<void()> arrived) {}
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
        std::shared_ptr<HostInputSeam> input;
        // Makes the pointer pump; a pump that sends nothing when absent.
        std::function<std::shared_ptr<CursorPump>(std::weak_ptr<BroadcastRouter>, PacketSend, Clock&)> makeCursorPump;
        Clock* clock = &Clock::system();
        Diagnostics* diagnostics = nullptr;  // Diagnostics::shared() when null
    };

    static std::shared_ptr<Broadcast> create(Dependencies dependencies);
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

    // Slots and the feed.
    std::uint8_t slot(const PeerId& peer);
    void pruneActivity();
    QList<std::uint8_t> marking(std::uint32_t display) const;
    QList<PeerId> viewers(std::uint32_t display) const;
    // Writes `peer`'s feed entry (always notifies) or removes it.
    void setActivity(const PeerId& peer, const BroadcastActivity& entry);
    void removeActivity(const PeerId& peer);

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
    const std::map<std::uint32_t, std::shared_ptr<BroadcastCapture>>& captures() const { return captures_; }

signals:
    void assignmentsChanged();
    void problemChanged();
    void activityChanged();
    void controlledChanged();
    void controlRequestsChanged();

private:
    explicit Broadcast(Dependencies dependencies);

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

    void revokeAllControl();
    void startWatchingLocalInput();
    void stopWatchingLocalInput();
    void localInputArrived();
    void publishControlling();

    // Setters that notify only on a real change.
    void setAssignments(QHash<PeerId, std::uint32_t> value);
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
    std::map<std::uint32_t, double> lastForced_;
    std::map<std::uint32_t, double> lastRefreshed_;
    std::map<std::uint32_t, std::map<std::uint64_t, QSet<PeerId>>> ltrAcks_;
    std::map<std::uint32_t, std::shared_ptr<BroadcastCapture>> captures_;

    std::shared_ptr<BroadcastRouter> router_;
    TaskChain chain_;
    std::shared_ptr<CursorPump> cursor_;
    SerialQueue cursorQueue_;
    std::unique_ptr<RepeatingTimer> cursorPump_;
};

}  // namespace qm
