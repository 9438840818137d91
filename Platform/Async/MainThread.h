#pragma once
// Hops between threads: queued invocations on a context object, so they keep their order
// and die with the object.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <utility>

namespace qm {

// Queues `work` to run on `context`'s thread. Does nothing if the context is gone first.
template <typename Work>
void postTo(QObject* context, Work&& work)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

// True on the GUI thread.
inline bool isGuiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A context object that lives on the GUI thread, for hops of services that have no QObject
// of their own. Created on first use; the application object must exist.
QObject* guiContext();

}  // namespace qm
