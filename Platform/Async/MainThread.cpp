#include "Platform/Async/MainThread.h"

#include <QPointer>

#include <mutex>

namespace qm {

QObject* guiContext()
{
    static std::mutex lock;
    static QPointer<QObject> context;
    std::lock_guard guard(lock);
    if (!context) {
        auto* app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        // Parented to the application: it lives on the GUI thread and dies with the app.
        auto* object = new QObject;
        object->moveToThread(app->thread());
        object->setParent(app);
        context = object;
    }
    return context;
}

}  // namespace qm
