/*
 * Creates and removes one extended desktop through a shared VirtualDisplaySystem. displayWithName
 * turns the pixel size into points, asks the system for a desktop and wraps the id it returns.
 * invalidate and the destructor both remove that id.
 */
#include "App/VirtualDisplay/QVVirtualDisplay.h"

#include <QtGlobal>

namespace qm {

std::shared_ptr<QVVirtualDisplay> QVVirtualDisplay::displayWithName(std::shared_ptr<VirtualDisplaySystem> system,
                                                                    const QString& name, std::uint32_t width,
                                                                    std::uint32_t height, bool hiDPI,
                                                                    std::uint32_t /*slot*/)
{
    if (!system)
        return nullptr;
    // Example: 2560x1440 with hiDPI shifts to 1280x720 points, and without hiDPI points equal
    // pixels. An odd width loses its last pixel, so a width of 1 becomes 0 and is refused below.
    const unsigned shift = hiDPI ? 1 : 0;
    const std::uint32_t pointsWide = width >> shift, pointsHigh = height >> shift;
    if (pointsWide == 0 || pointsHigh == 0 || pointsWide > 32767 || pointsHigh > 32767)
        return nullptr;
    Result<std::uint32_t> made = system->create(name, QSize(int(pointsWide), int(pointsHigh)));
    if (!made)
        return nullptr;
    return std::shared_ptr<QVVirtualDisplay>(
        new QVVirtualDisplay(std::move(system), made.value(), QSize(int(width), int(height))));
}

QVVirtualDisplay::~QVVirtualDisplay()
{
    if (id_ != 0)
        system_->remove(id_);
}

void QVVirtualDisplay::invalidate()
{
    if (id_ == 0)
        return;
    const std::uint32_t id = id_;
    // Zeroed before the removal so the destructor later sees 0 and does not remove the desktop a
    // second time.
    id_ = 0;
    system_->remove(id);
    qInfo("[Quillimarch] virtual display %u invalidated", id);
}

}  // namespace qm
