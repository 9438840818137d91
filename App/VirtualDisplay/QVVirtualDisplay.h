#pragma once
// Holder of one extended desktop: holding it keeps the desktop; `invalidate` removes it and
// writes "[Quillimarch] virtual display <id> invalidated" to the log; dropping the last
// reference removes it without that line. Made, used and dropped on the GUI thread.
//
// X11 has no scale per monitor: a desktop asked for with `hiDPI` is made at half its pixel size
// in points (one X pixel per point), and the pixel size asked for is remembered for presets.
// The slot has no use on X11 (a taken name is tried again with a suffix instead).

#include "Platform/Screen/VirtualDisplay/VirtualDisplaySystem.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace qm {

class QVVirtualDisplay {
public:
    // A new desktop, or null when the system refused it (nothing is left behind).
    static std::shared_ptr<QVVirtualDisplay> displayWithName(std::shared_ptr<VirtualDisplaySystem> system,
                                                             const QString& name, std::uint32_t width,
                                                             std::uint32_t height, bool hiDPI, std::uint32_t slot);
    ~QVVirtualDisplay();
    QVVirtualDisplay(const QVVirtualDisplay&) = delete;
    QVVirtualDisplay& operator=(const QVVirtualDisplay&) = delete;

    // The display identifier (the monitor's name atom); 0 once invalidated.
    std::uint32_t displayID() const { return id_; }
    // The size in pixels it was asked for.
    QSize pixelSize() const { return pixels_; }

    void invalidate();

private:
    QVVirtualDisplay(std::shared_ptr<VirtualDisplaySystem> system, std::uint32_t id, QSize pixels)
        : system_(std::move(system)), id_(id), pixels_(pixels)
    {
    }

    std::shared_ptr<VirtualDisplaySystem> system_;
    std::uint32_t id_;
    QSize pixels_;
};

}  // namespace qm
