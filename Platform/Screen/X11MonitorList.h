#pragma once
// The displays of an X server: its RandR 1.5 monitors, in the server's order, each known by its
// name atom. The list is read once at start and again only when the server sends a RandR
// notification (a thread of its own waits for them), so asking for it never costs a round trip.

#include "Platform/Async/Result.h"
#include "Platform/Screen/DisplayGeometry.h"
#include "Platform/Screen/FrameSource.h"

#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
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

    bool operator==(const Monitor&) const = default;
};

// Displays from monitors: bounds are the root rectangles moved so that the primary monitor's
// origin is (0, 0) (root coordinates when no monitor is primary).
std::vector<CaptureDisplay> displaysOf(const std::vector<Monitor>& monitors);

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

private:
    explicit MonitorList(std::unique_ptr<Connection> connection);
    void refresh();
    void watch();
    void publish(std::vector<Monitor> monitors);

    std::unique_ptr<Connection> connection_;  // used by the constructor, then only by `watcher_`
    int wakeFd_ = -1;                         // an eventfd that ends the watcher
    mutable std::mutex lock_;                 // guards monitors_ and geometry_, swapped together
    std::shared_ptr<const std::vector<Monitor>> monitors_;
    GeometrySnapshot geometry_;
    std::atomic<std::uint64_t> updates_{0};
    std::thread watcher_;
};

}  // namespace qm::x11
