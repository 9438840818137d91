// The process-wide diagnostics services and how they are wired to each other. They are created
// on first use and live until the process ends; none is destroyed by a static destructor.

#include "App/Diagnostics.h"

#include <QCoreApplication>
#include <QThread>

namespace qm {

Diagnostics& Diagnostics::shared()
{
    static Diagnostics* const instance = [] {
        auto* hub = new Diagnostics(Collect::current(), Clock::system());
        // The first user may be any thread; the published lists belong to the GUI thread.
        if (auto* app = QCoreApplication::instance(); app && hub->thread() != app->thread())
            hub->moveToThread(app->thread());
        return hub;
    }();
    return *instance;
}

}  // namespace qm
