/*
 * Maps the Discovery interface onto DnsSd objects. advertise publishes one service with the peer
 * id and name in its TXT record. browse passes DnsSd's found and lost signals through a
 * HostDirectory and on to the caller's events. Both return a Handle that only owns the DnsSd, so
 * dropping the handle ends the publication or the browse.
 */
#include "Platform/Net/AvahiDiscovery.h"

#include "Platform/Net/DnsSd.h"
#include "Platform/Net/HostDirectory.h"

namespace qm::net {

namespace {

class Handle final : public DiscoveryHandle {
public:
    explicit Handle(std::unique_ptr<DnsSd> dnssd) : dnssd_(std::move(dnssd)) {}

private:
    std::unique_ptr<DnsSd> dnssd_;  // unpublishes or stops browsing when destroyed
};

}  // namespace

std::unique_ptr<DiscoveryHandle> AvahiDiscovery::advertise(const Advert& advert, ProblemHandler problem)
{
    auto dnssd = std::make_unique<DnsSd>();
    // The DnsSd itself is the receiver, so the handler runs on the DnsSd's thread and is
    // disconnected when the handle drops it.
    if (problem)
        QObject::connect(dnssd.get(), &DnsSd::problem, dnssd.get(), std::move(problem));
    dnssd->publish(advert.instanceName, kServiceType, advert.port,
                   {{kTxtPeerId.toUtf8(), advert.peer.id().toString(QUuid::WithoutBraces).toUtf8()},
                    {kTxtName.toUtf8(), advert.peer.displayName().toUtf8()}});
    return std::make_unique<Handle>(std::move(dnssd));
}

std::unique_ptr<DiscoveryHandle> AvahiDiscovery::browse(QObject* context, BrowseEvents events)
{
    auto dnssd = std::make_unique<DnsSd>();
    // The directory lives with the connections, which run on `context`'s thread and end with
    // the DnsSd or the context.
    auto directory = std::make_shared<HostDirectory>();
    // One shared copy of the events serves all three connections and stays alive as long as any of
    // their lambdas does.
    auto shared = std::make_shared<BrowseEvents>(std::move(events));
    auto report = [shared](const HostDirectory::Change& change) {
        // When a single change carries both a lost host and a found one, lost is reported first.
        if (change.lost && shared->lost)
            shared->lost(*change.lost);
        if (change.found && shared->found)
            shared->found(*change.found);
    };
    QObject::connect(dnssd.get(), &DnsSd::found, context,
                     [directory, report](const DnsSdService& service) { report(directory->found(service)); });
    QObject::connect(dnssd.get(), &DnsSd::lost, context,
                     [directory, report](const QString& instance) { report(directory->lost(instance)); });
    if (shared->problem)
        QObject::connect(dnssd.get(), &DnsSd::problem, context, [shared](const QString& text) { shared->problem(text); });
    dnssd->browse(kServiceType);
    return std::make_unique<Handle>(std::move(dnssd));
}

}  // namespace qm::net
