#pragma once
// This process's visible top-level windows, as X window ids. X cannot leave a window out of a
// screen grab, so captures paint what shows of them black (x11::OwnWindowArea: what windows of
// other programs drew above ours stays as it is): the program never shows itself (its own
// preview of the capture included) to the viewers.
//
// The shared instance keeps the list current from Qt's window events on the GUI thread, only on
// the xcb platform, where Qt's windows are windows of the captured X server. Other instances
// (tests) hold what `setWindows` gives them. Readers on capture queues take a copy under the lock.

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace qm {

class OwnWindows {
public:
    OwnWindows();
    ~OwnWindows();
    OwnWindows(const OwnWindows&) = delete;
    OwnWindows& operator=(const OwnWindows&) = delete;

    // The process's instance; it follows the application's windows from first use and is
    // never destroyed (capture queues may read it while the process ends).
    static OwnWindows& shared();

    std::vector<std::uint32_t> windows() const;
    void setWindows(std::vector<std::uint32_t> windows);

private:
    class Follower;
    void follow();
    void update();

    mutable std::mutex lock_;  // guards windows_
    std::vector<std::uint32_t> windows_;
    std::unique_ptr<QObject> follower_;  // lives on the GUI thread; only the shared instance has one
};

// Paints `hidden` (root pixels) black where it overlaps `area` (root pixels), in B,G,R,X
// pixels that show `area`.
void paintBlack(std::uint8_t* pixels, int stride, QRect area, const QRegion& hidden);

}  // namespace qm
