#include "App/DeviceKey.h"

#include "App/Trust.h"

namespace qm::DeviceKey {

void startLoading()
{
    (void)KeychainToken::load();  // runs on by itself; dropping the task object does not end it
}

void whenLoaded(QObject* context, std::function<void()> then)
{
    if (!context || !then)
        return;
    KeychainToken::whenLoaded(context, [then = std::move(then)](std::shared_ptr<const net::DeviceIdentity>) { then(); });
}

}  // namespace qm::DeviceKey
