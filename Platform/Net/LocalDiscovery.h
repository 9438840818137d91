#pragma once
// Discovery inside one process: adverts are seen by every browser of the same LocalDiscovery,
// at 127.0.0.1. For tests, which must not send multicast.

#include "Platform/Net/Discovery.h"

#include <QPointer>

#include <map>
#include <memory>
#include <mutex>

namespace qm::net {

class LocalDiscovery final : public Discovery, public std::enable_shared_from_this<LocalDiscovery> {
public:
    static std::shared_ptr<LocalDiscovery> make() { return std::shared_ptr<LocalDiscovery>(new LocalDiscovery); }

    std::unique_ptr<DiscoveryHandle> advertise(const Advert& advert, ProblemHandler problem) override;
    std::unique_ptr<DiscoveryHandle> browse(QObject* context, BrowseEvents events) override;

    // Reports an advert again to every browser, as a second network interface would.
    void repeat();

private:
    LocalDiscovery() = default;
    struct Browser {
        QPointer<QObject> context;
        std::shared_ptr<BrowseEvents> events;
    };
    class Handle;
    static FoundHost hostOf(const Advert& advert);
    void withdraw(std::uint64_t advert);
    void stopBrowsing(std::uint64_t browser);

    std::mutex lock_;  // guards every field below
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Advert> adverts_;
    std::map<std::uint64_t, Browser> browsers_;
};

}  // namespace qm::net
