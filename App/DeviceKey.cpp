#include "App/DeviceKey.h"

#include "App/Trust.h"

#include <qcoro/qcorotask.h>

namespace qm::DeviceKey {

namespace {

class Load : public QObject {
    Q_OBJECT
public:
    static Load& shared()
    {
        static Load* instance = new Load;  // lives for the process: the load may finish at any time
        return *instance;
    }

    bool started = false;
    bool answered = false;

    void finish()
    {
        answered = true;
        emit loaded();
    }

signals:
    void loaded();
};

QCoro::Task<void> run(Load* load)
{
    co_await KeychainToken::load();
    load->finish();
}

}  // namespace

void startLoading()
{
    Load& load = Load::shared();
    if (load.started)
        return;
    load.started = true;
    (void)run(&load);  // runs on by itself; dropping the task object does not end it
}

bool isLoaded() { return Load::shared().answered; }

void whenLoaded(QObject* context, std::function<void()> then)
{
    if (!context || !then)
        return;
    if (isLoaded()) {
        then();
        return;
    }
    startLoading();
    if (isLoaded()) {  // a load that answered at once
        then();
        return;
    }
    QObject::connect(&Load::shared(), &Load::loaded, context, std::move(then), Qt::SingleShotConnection);
}

}  // namespace qm::DeviceKey

#include "DeviceKey.moc"
