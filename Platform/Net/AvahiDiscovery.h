#pragma once
// Discovery over DNS-SD through the system avahi-daemon (DnsSd). Each advert and each browse
// has a DnsSd of its own, living on the thread that asked for it. What goes wrong (no daemon,
// a failed announcement) is told to the advert's or browse's problem handler; browsing then
// simply finds nothing until the daemon answers.

#include "Platform/Net/Discovery.h"

namespace qm::net {

class AvahiDiscovery final : public Discovery {
public:
    std::unique_ptr<DiscoveryHandle> advertise(const Advert& advert, ProblemHandler problem) override;
    std::unique_ptr<DiscoveryHandle> browse(QObject* context, BrowseEvents events) override;
};

}  // namespace qm::net
