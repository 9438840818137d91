/*
 * Lets tests find hosts without the network: each advert and each browser is kept under an id from
 * one shared counter, and every found or lost report is posted to a browser's context rather than
 * called at once. The mutex is held only to change the maps or copy them; postTo runs after it is
 * released. Dropping a handle ends the matching advert or browser.
 */
#include "Platform/Net/LocalDiscovery.h"

#include "Platform/Async/MainThread.h"

namespace qm::net {

// Runs the given function when destroyed; this is the only way an advert is withdrawn or a browse
// ends.
class LocalDiscovery::Handle final : public DiscoveryHandle {
public:
    Handle(std::function<void()> end) : end_(std::move(end)) {}
    ~Handle() override { end_(); }

private:
    std::function<void()> end_;
};

// Every found host has the loopback address and the advert's port.
FoundHost LocalDiscovery::hostOf(const Advert& advert)
{
    // TXT carries the name as the network gives it; it is cleaned like any name from outside.
    return FoundHost{advert.instanceName, PeerId(advert.peer.id(), cleanDisplayName(advert.peer.displayName())),
                     {QHostAddress(QHostAddress::LocalHost)}, advert.port};
}

std::unique_ptr<DiscoveryHandle> LocalDiscovery::advertise(const Advert& advert, ProblemHandler /*nothing goes wrong in process*/)
{
    std::uint64_t id;
    std::vector<Browser> browsers;
    {
        std::lock_guard guard(lock_);
        id = nextId_++;
        adverts_[id] = advert;
        for (const auto& [key, browser] : browsers_)
            browsers.push_back(browser);
    }
    const FoundHost host = hostOf(advert);
    for (const Browser& b : browsers)
        postTo(b.context, [events = b.events, host] { if (events->found) events->found(host); });
    // Through the weak pointer, a handle that outlives the LocalDiscovery does nothing when
    // dropped.
    std::weak_ptr<LocalDiscovery> weak = shared_from_this();
    return std::make_unique<Handle>([weak, id] {
        if (auto self = weak.lock())
            self->withdraw(id);
    });
}

void LocalDiscovery::withdraw(std::uint64_t advert)
{
    std::vector<Browser> browsers;
    Advert gone;
    {
        std::lock_guard guard(lock_);
        const auto found = adverts_.find(advert);
        // An id that is not known, such as one already withdrawn, returns here, so no lost report
        // is posted twice.
        if (found == adverts_.end())
            return;
        gone = found->second;
        adverts_.erase(found);
        for (const auto& [key, browser] : browsers_)
            browsers.push_back(browser);
    }
    const FoundHost host = hostOf(gone);
    for (const Browser& b : browsers)
        postTo(b.context, [events = b.events, host] { if (events->lost) events->lost(host); });
}

std::unique_ptr<DiscoveryHandle> LocalDiscovery::browse(QObject* context, BrowseEvents events)
{
    // The registered Browser, every posted callback and the handle all share these events, so
    // clearing them in the handle also silences reports already queued.
    auto shared = std::make_shared<BrowseEvents>(std::move(events));
    std::uint64_t id;
    std::vector<Advert> known;
    {
        std::lock_guard guard(lock_);
        id = nextId_++;
        browsers_[id] = Browser{context, shared};
        for (const auto& [key, advert] : adverts_)
            known.push_back(advert);
    }
    // Adverts that existed before browsing began are reported as found to this browser only.
    for (const Advert& advert : known)
        postTo(context, [shared, host = hostOf(advert)] { if (shared->found) shared->found(host); });
    std::weak_ptr<LocalDiscovery> weak = shared_from_this();
    return std::make_unique<Handle>([weak, id, shared] {
        // Events already queued for this browser do nothing once it has stopped.
        shared->found = nullptr;
        shared->lost = nullptr;
        if (auto self = weak.lock())
            self->stopBrowsing(id);
    });
}

void LocalDiscovery::stopBrowsing(std::uint64_t browser)
{
    std::lock_guard guard(lock_);
    browsers_.erase(browser);
}

void LocalDiscovery::repeat()
{
    std::vector<Browser> browsers;
    std::vector<Advert> adverts;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, browser] : browsers_)
            browsers.push_back(browser);
        for (const auto& [key, advert] : adverts_)
            adverts.push_back(advert);
    }
    // With 2 browsers and 3 adverts this posts 6 found reports and no lost ones.
    for (const Browser& b : browsers)
        for (const Advert& advert : adverts)
            postTo(b.context, [events = b.events, host = hostOf(advert)] { if (events->found) events->found(host); });
}

}  // namespace qm::net
