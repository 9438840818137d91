#pragma once
// Discovery over DNS-SD through the system avahi-daemon (DnsSd). Each advert and each browse
// has a DnsSd of its own, living on the thread that asked for it. What goes wrong (no daemon,
// a failed announcement) is told to `problem` on that thread; browsing then simply finds
// nothing.

#include "Platform/Net/Discovery.h"

#include <functional>

namespace qm::net {

class AvahiDiscovery final : public Discovery {
public:
    using ProblemHandler = std::function<void(const QString& text)>;
    explicit AvahiDiscovery(ProblemHandler problem = {}) : problem_(std::move(problem)) {}

    std::unique_ptr<DiscoveryHandle> advertise(const Advert& advert) override;
    std::unique_ptr<DiscoveryHandle> browse(QObject* context, BrowseEvents events) override;

private:
    ProblemHandler problem_;
};

}  // namespace qm::net
