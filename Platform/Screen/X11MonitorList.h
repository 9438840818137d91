#pragma once
// The displays of an X server: its RandR 1.5 monitors, in the server's order, each known by its
// name atom. The list is read once at start and again only when the server sends a RandR
// notification (a thread of its own waits for them) or when a change of our own asks for it
// (`refreshNow`), so asking for it never costs a round trip.

#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayGeometry.h"
#include "Platform/Screen/FrameSource.h"

#include <QRect>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qm::x11 {

class Connection;

struct Monitor {
    std::uint32_t id = 0;  // the monitor's name atom
    QRect rootRect;        // in root-window pixels
    bool primary = false;
    // Its first output's EDID product name, else that output's name, else the monitor's own name.
    QString name;

    bool operator==(const Monitor&) const = default;
};

// Displays from monitors: bounds are the root rectangles moved so that the primary monitor's
// origin is (0, 0) (root coordinates when no monitor is primary).
std::vector<CaptureDisplay> displaysOf(const std::vector<Monitor>& monitors);
// Their names, in the same order.
std::vector<DisplayLabel> labelsOf(const std::vector<Monitor>& monitors);

class MonitorList {
public:
    static Result<std::unique_ptr<MonitorList>> open(const QString& display);
    ~MonitorList();
    MonitorList(const MonitorList&) = delete;
    MonitorList& operator=(const MonitorList&) = delete;

    // The current list; empty once the connection to the server is lost.
    std::vector<Monitor> monitors() const;
    std::optional<QRect> rootRect(std::uint32_t id) const;
    // The displays as one snapshot, replaced whole on every change; never null.
    GeometrySnapshot geometry() const;
    // Counts the times the list was read again; tests wait on it after changing the server.
    std::uint64_t updates() const { return updates_.load(); }

    // Reads the list again on the watcher's connection and returns once the new list is in
    // place: after a change this process made on another connection, so that the list shows it
    // at once. A round trip: never on the GUI thread, never while holding a server grab.
    void refreshNow();

    // When a handler runs: after a read that changed the list, or after every read the server's
    // RandR notifications asked for, even one that found the list as it was (a mode change under
    // a panning area leaves every monitor where it was, yet the screen shrank).
    enum class Notify { listChanged, serverChanged };

    // `handler` runs on the watcher thread as `when` says. It runs under a lock that its removal
    // takes, so it must be quick and must not call into the list (post elsewhere). Dropping the
    // returned subscription removes it; no call runs after that.
    using Subscription = std::shared_ptr<void>;
    Subscription subscribe(std::function<void()> handler, Notify when = Notify::listChanged);

private:
    struct Handler {
        std::function<void()> call;
        Notify when = Notify::listChanged;
    };
    struct Listeners {
        std::mutex lock;  // guards handlers and next; held while a handler runs
        std::map<int, Handler> handlers;
        int next = 0;
    };

    explicit MonitorList(std::unique_ptr<Connection> connection);
    void refresh(bool serverChanged);
    void watch();
    void publish(std::vector<Monitor> monitors, bool serverChanged);
    void stopWatching();

    std::unique_ptr<Connection> connection_;  // used by the constructor, then only by `watcher_`
    int wakeFd_ = -1;                         // an eventfd that ends the watcher
    int refreshFd_ = -1;                      // an eventfd that asks the watcher for a read
    mutable std::mutex lock_;                 // guards monitors_ and geometry_, swapped together
    std::shared_ptr<const std::vector<Monitor>> monitors_;
    GeometrySnapshot geometry_;
    std::atomic<std::uint64_t> updates_{0};
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    std::mutex refreshLock_;  // guards the three fields below
    std::condition_variable refreshed_;
    std::uint64_t refreshesAsked_ = 0;
    std::uint64_t refreshesDone_ = 0;
    bool watching_ = false;  // the watcher runs and answers refreshNow()
    std::thread watcher_;
};

}  // namespace qm::x11
