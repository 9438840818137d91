/*
 * Wraps avahi-client for one publication and one browse. An Engine holds all avahi state; its
 * callbacks run on avahi's threaded poll, and the DnsSd methods take the poll lock before touching
 * it. Results reach the owner only as signals posted to its thread. The client is made with
 * NO_FAIL. After a failure it is rebuilt, and when it cannot be made it is retried every few
 * seconds. Each time it reaches RUNNING, the stored publication and browse type are registered
 * again. Browsing tracks records, resolvers and addresses per interface and protocol, and emits
 * found only when the merged view of an instance changes.
 */
#include "Platform/Net/DnsSd.h"

#include "Platform/Async/MainThread.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <QtEndian>

#include <net/if.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace qm::net {

namespace {

// A DNS label holds at most 63 bytes, so instance names are cut to that many UTF-8 bytes.
constexpr int kMaxInstanceBytes = 63;
// Seconds between attempts when avahi_client_new returns no client.
constexpr int kRetrySeconds = 5;

QByteArray utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    int end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

QString avahiText(int error) { return QString::fromUtf8(avahi_strerror(error)); }

std::optional<QHostAddress> toHostAddress(const AvahiAddress* address, AvahiIfIndex interface)
{
    if (!address)
        return std::nullopt;
    if (address->proto == AVAHI_PROTO_INET) {
        // Avahi stores the IPv4 address in network byte order, and QHostAddress takes it in host
        // order.
        return QHostAddress(qFromBigEndian(address->data.ipv4.address));
    }
    if (address->proto == AVAHI_PROTO_INET6) {
        QHostAddress result(address->data.ipv6.address);
        // A link-local IPv6 address is only reachable through its interface, so it gets that
        // interface's name as its scope id, or the index as text when no name is found.
        if (result.isLinkLocal()) {
            char name[IF_NAMESIZE] = {};
            if (if_indextoname(unsigned(interface), name))
                result.setScopeId(QString::fromLatin1(name));
            else
                result.setScopeId(QString::number(interface));
        }
        return result;
    }
    return std::nullopt;
}

}  // namespace

// Everything below runs on the avahi poll thread with the poll lock held, or on the owner's
// thread after taking that lock.
struct DnsSd::Engine {
    // What publish last asked for. It is kept so registerService can replay it after a reconnect
    // or a rename.
    struct Publication {
        QByteArray name;
        QByteArray type;
        quint16 port;
        QMap<QByteArray, QByteArray> txt;
    };
    using RecordKey = std::pair<AvahiIfIndex, AvahiProtocol>;
    struct Instance {
        std::set<RecordKey> records;
        // One resolver per record, kept while the record is: it reports new SRV and TXT data,
        // which a host that withdraws and at once announces the same name again only changes
        // in the daemon's cache (no browser event comes then).
        std::map<RecordKey, AvahiServiceResolver*> resolvers;
        // The latest resolved address of each record. announce merges them across records.
        std::map<RecordKey, QList<QHostAddress>> addresses;
        quint16 port = 0;
        QMap<QByteArray, QByteArray> txt;
        // announced tells whether found was ever emitted, so lost goes only to instances the owner
        // heard of. lastAnnounced holds back a found that would repeat the previous one unchanged.
        bool announced = false;
        DnsSdService lastAnnounced;
    };

    DnsSd* owner;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    // A single timeout, reused for every retry.
    AvahiTimeout* retry = nullptr;
    std::optional<Publication> publication;
    std::optional<QByteArray> browseType;
    std::map<QString, Instance> instances;
    // Keeps the missing-daemon problem from being reported on every retry. RUNNING clears it, so a
    // later outage is reported again.
    bool reportedMissingDaemon = false;

    // The client is made under the lock before the poll thread starts. Without a poll, the engine
    // stays inert: client stays null, so publish and browse only store their request.
    explicit Engine(DnsSd* o) : owner(o)
    {
        poll = avahi_threaded_poll_new();
        if (!poll) {
            emitProblem(QStringLiteral("DNS-SD is unavailable: could not start the avahi poll thread"));
            return;
        }
        avahi_threaded_poll_lock(poll);
        createClient();
        avahi_threaded_poll_unlock(poll);
        avahi_threaded_poll_start(poll);
    }

    ~Engine()
    {
        if (!poll)
            return;
        // The poll thread is stopped first, so no callback runs while the client (with its group,
        // browser and resolvers) and then the retry timeout are freed.
        avahi_threaded_poll_stop(poll);
        dropClient();
        if (retry)
            avahi_threaded_poll_get(poll)->timeout_free(retry);
        avahi_threaded_poll_free(poll);
    }

    struct Locked {
        AvahiThreadedPoll* p;
        // Holds the poll lock for one scope, and does nothing when there is no poll.
        explicit Locked(AvahiThreadedPoll* poll) : p(poll) { if (p) avahi_threaded_poll_lock(p); }
        ~Locked() { if (p) avahi_threaded_poll_unlock(p); }
    };

    // --- signals, always hopped to the owner's thread -------------------------------------
    void emitProblem(const QString& text)
    {
        DnsSd* o = owner;
        postTo(o, [o, text] { emit o->problem(text); });
    }
    void emitFound(const DnsSdService& service)
    {
        DnsSd* o = owner;
        postTo(o, [o, service] { emit o->found(service); });
    }
    void emitLost(const QString& instance)
    {
        DnsSd* o = owner;
        postTo(o, [o, instance] { emit o->lost(instance); });
    }
    void emitPublished(const QString& instance)
    {
        DnsSd* o = owner;
        postTo(o, [o, instance] { emit o->published(instance); });
    }

    // --- client ----------------------------------------------------------------------------
    void createClient()
    {
        int error = 0;
        // With NO_FAIL, a client can be made while the daemon is absent and waits in CONNECTING. A
        // null client here means even that failed.
        client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Engine::onClient, this, &error);
        if (!client) {
            if (!reportedMissingDaemon) {
                reportedMissingDaemon = true;
                emitProblem(QStringLiteral("no avahi-daemon answers (%1); nearby devices cannot be found or announced")
                                .arg(avahiText(error)));
            }
            scheduleRetry();
        }
    }

    void scheduleRetry()
    {
        timeval when{};
        // The deadline is 5 × 1000 ms from now.
        avahi_elapse_time(&when, kRetrySeconds * 1000, 0);
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        // An existing timeout is moved rather than a new one added, so at most one retry is
        // pending.
        if (retry)
            api->timeout_update(retry, &when);
        else
            retry = api->timeout_new(api, &when, &Engine::onRetry, this);
    }

    static void onRetry(AvahiTimeout*, void* userdata)
    {
        auto* self = static_cast<Engine*>(userdata);
        // A client may already have been made in the meantime. The retry then does nothing and is
        // not rearmed.
        if (!self->client)
            self->createClient();
    }

    void dropClient()
    {
        browser = nullptr;  // freed with the client
        group = nullptr;
        if (client)
            avahi_client_free(client);
        client = nullptr;
        forgetInstances(false);  // their resolvers went with the client
    }

    // Reports every announced instance lost and drops them, freeing their resolvers when the
    // client that made them is still there.
    void forgetInstances(bool freeResolvers)
    {
        for (auto& [name, instance] : instances) {
            if (freeResolvers)
                for (auto& [key, resolver] : instance.resolvers)
                    avahi_service_resolver_free(resolver);
            if (instance.announced)
                emitLost(name);
        }
        instances.clear();
    }

    static void onClient(AvahiClient* c, AvahiClientState state, void* userdata)
    {
        auto* self = static_cast<Engine*>(userdata);
        self->client = c;  // the first call comes from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // RUNNING replays both requests. registerService and startBrowser each return early
            // when nothing was asked for.
            self->reportedMissingDaemon = false;
            self->registerService();
            self->startBrowser();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changed or collided: our records are withdrawn until it settles.
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            if (!self->reportedMissingDaemon) {
                self->reportedMissingDaemon = true;
                self->emitProblem(QStringLiteral("waiting for avahi-daemon; nearby devices cannot be found or announced yet"));
            }
            break;
        case AVAHI_CLIENT_FAILURE:
            // The daemon went away: even with NO_FAIL the client is dead. Build a new one.
            self->emitProblem(QStringLiteral("lost the connection to avahi-daemon (%1); reconnecting")
                                  .arg(avahiText(avahi_client_errno(c))));
            // The dead client is freed along with its group and browser, and its instances are
            // reported lost. Then a fresh client is made; if that fails, a retry is scheduled.
            self->dropClient();
            self->createClient();
            break;
        }
    }

    // --- publishing ------------------------------------------------------------------------
    void registerService()
    {
        // Only a running client can register. Otherwise the publication waits for the next
        // RUNNING.
        if (!client || !publication || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (!group) {
            group = avahi_entry_group_new(client, &Engine::onGroup, this);
            if (!group) {
                emitProblem(QStringLiteral("could not announce this device: %1").arg(avahiText(avahi_client_errno(client))));
                return;
            }
        }
        // A filled group is reset so the new name, port or TXT replaces the old entry rather than
        // adding a second one.
        if (!avahi_entry_group_is_empty(group))
            avahi_entry_group_reset(group);
        AvahiStringList* txt = nullptr;
        for (auto it = publication->txt.cbegin(); it != publication->txt.cend(); ++it) {
            // Each TXT entry is the raw bytes key=value, for example "id=" followed by the peer
            // id. The list copies the bytes, so it is freed on its own once the group has it.
            const QByteArray pair = it.key() + '=' + it.value();
            txt = avahi_string_list_add_arbitrary(txt, reinterpret_cast<const uint8_t*>(pair.constData()), size_t(pair.size()));
        }
        int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                          publication->name.constData(), publication->type.constData(),
                                                          nullptr, nullptr, publication->port, txt);
        avahi_string_list_free(txt);
        // A name already taken is renamed and registered again at once.
        if (result == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        // result keeps the first negative code, from either adding or committing, for the message.
        if (result < 0 || (result = avahi_entry_group_commit(group)) < 0)
            emitProblem(QStringLiteral("could not announce this device: %1").arg(avahiText(result)));
    }

    void rename()
    {
        // The alternative may be longer than the name it replaces, so it is cut again to 63 bytes.
        char* alternative = avahi_alternative_service_name(publication->name.constData());
        QByteArray next(alternative);
        avahi_free(alternative);
        publication->name = utf8Prefix(QString::fromUtf8(next), kMaxInstanceBytes);
        registerService();
    }

    static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata)
    {
        auto* self = static_cast<Engine*>(userdata);
        self->group = g;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // The name announced may differ from the one publish was given, after renames or
            // cutting.
            self->emitPublished(QString::fromUtf8(self->publication ? self->publication->name : QByteArray()));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // A collision found after commit is handled like one found while adding: take another
            // name and register again.
            if (self->publication)
                self->rename();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->emitProblem(QStringLiteral("announcing this device failed: %1")
                                  .arg(avahiText(avahi_client_errno(avahi_entry_group_get_client(g)))));
            break;
        default:
            break;
        }
    }

    // --- browsing --------------------------------------------------------------------------
    void startBrowser()
    {
        // There is one browser at a time, and only on a running client. browse() stops the old
        // browser first so a new type takes effect.
        if (!client || !browseType || browser || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, browseType->constData(), nullptr,
                                            AvahiLookupFlags(0), &Engine::onBrowse, this);
        if (!browser)
            emitProblem(QStringLiteral("could not look for nearby devices: %1").arg(avahiText(avahi_client_errno(client))));
    }

    void stopBrowser()
    {
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
        forgetInstances(true);
    }

    static void onBrowse(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<Engine*>(userdata);
        // Events from any browser other than the current one are dropped.
        if (b != self->browser)
            return;
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString instance = QString::fromUtf8(name);
            // operator[] creates the instance on its first record. It is emitted as found only
            // once a resolve brings an address.
            Instance& known = self->instances[instance];
            known.records.insert({interface, protocol});
            // A record that already has a resolver keeps it, since that resolver goes on reporting
            // changes.
            if (known.resolvers.count({interface, protocol}))
                break;
            AvahiServiceResolver* resolver = avahi_service_resolver_new(self->client, interface, protocol, name, type, domain,
                                                                        AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
                                                                        &Engine::onResolve, self);
            if (resolver)
                known.resolvers[{interface, protocol}] = resolver;
            else
                self->emitProblem(QStringLiteral("could not resolve %1: %2").arg(instance, avahiText(avahi_client_errno(self->client))));
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const QString instance = QString::fromUtf8(name);
            auto it = self->instances.find(instance);
            if (it == self->instances.end())
                break;
            // Removing one record drops its address and resolver. The instance is lost only when
            // its last record goes. Otherwise it is announced again from the remaining records,
            // which emits found only if the merged result changed and still has an address.
            it->second.records.erase({interface, protocol});
            it->second.addresses.erase({interface, protocol});
            if (auto resolver = it->second.resolvers.find({interface, protocol}); resolver != it->second.resolvers.end()) {
                avahi_service_resolver_free(resolver->second);
                it->second.resolvers.erase(resolver);
            }
            if (it->second.records.empty()) {
                if (it->second.announced)
                    self->emitLost(instance);
                self->instances.erase(it);
            } else {
                self->announce(instance, it->second);
            }
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->emitProblem(QStringLiteral("looking for nearby devices failed: %1")
                                  .arg(avahiText(avahi_client_errno(self->client))));
            break;
        default:
            break;
        }
    }

    static void onResolve(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol protocol, AvahiResolverEvent event,
                          const char* name, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                          AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<Engine*>(userdata);
        const QString instanceName = QString::fromUtf8(name);
        auto it = self->instances.find(instanceName);
        // Only records still present count; a resolve for a removed record is stale.
        if (event == AVAHI_RESOLVER_FOUND && it != self->instances.end() && it->second.records.count({interface, protocol})) {
            Instance& instance = it->second;
            // Port and TXT come from the latest resolve of any record and replace earlier values.
            // Addresses are kept per record.
            instance.port = port;
            instance.txt.clear();
            for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
                const QByteArray entry(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                       qsizetype(avahi_string_list_get_size(item)));
                // The entry splits at the first '=', so "x=1=2" gives key "x" and value "1=2". An
                // entry with no '=', or one starting with '=', becomes a key with an empty value.
                const qsizetype equals = entry.indexOf('=');
                if (equals > 0)
                    instance.txt.insert(entry.left(equals), entry.mid(equals + 1));
                else if (!entry.isEmpty())
                    instance.txt.insert(entry, QByteArray());
            }
            if (auto host = toHostAddress(address, interface))
                instance.addresses[{interface, protocol}] = {*host};
            self->announce(instanceName, instance);
            return;  // it goes on reporting changes
        }
        // A failed resolver is removed from the map only if it is the one stored for this record.
        // A stale result also reaches the free below.
        if (event == AVAHI_RESOLVER_FAILURE && it != self->instances.end()) {
            auto kept = it->second.resolvers.find({interface, protocol});
            if (kept != it->second.resolvers.end() && kept->second == r)
                it->second.resolvers.erase(kept);
        }
        avahi_service_resolver_free(r);
    }

    void announce(const QString& name, Instance& instance)
    {
        DnsSdService service;
        service.instance = name;
        service.port = instance.port;
        service.txt = instance.txt;
        QList<QHostAddress> v6;
        for (const auto& [key, list] : instance.addresses)
            for (const QHostAddress& a : list) {
                QList<QHostAddress>& target = a.protocol() == QAbstractSocket::IPv4Protocol ? service.addresses : v6;
                if (!target.contains(a))
                    target.append(a);
            }
        service.addresses += v6;
        // No address yet means no found. An instance is announced only once it has somewhere to
        // connect to.
        if (service.addresses.isEmpty())
            return;
        // A repeat resolve with the same port, TXT and addresses emits nothing.
        if (instance.announced && instance.lastAnnounced == service)
            return;
        instance.announced = true;
        instance.lastAnnounced = service;
        emitFound(service);
    }
};

DnsSd::DnsSd(QObject* parent) : QObject(parent)
{
    // The type is registered so DnsSdService values can travel through the queued signals posted
    // across threads.
    qRegisterMetaType<qm::net::DnsSdService>();
    engine_ = std::make_unique<Engine>(this);
}

DnsSd::~DnsSd() = default;

void DnsSd::publish(const QString& name, const QString& type, quint16 port, const QMap<QByteArray, QByteArray>& txt)
{
    Engine::Locked lock(engine_->poll);
    // Replaces any earlier publication. Registration happens now if the client is running, and
    // otherwise on the next RUNNING.
    engine_->publication = Engine::Publication{utf8Prefix(name, kMaxInstanceBytes), type.toUtf8(), port, txt};
    engine_->registerService();
}

void DnsSd::unpublish()
{
    Engine::Locked lock(engine_->poll);
    engine_->publication.reset();
    // Resetting the group withdraws the records but keeps the group for a later publish.
    if (engine_->group)
        avahi_entry_group_reset(engine_->group);
}

void DnsSd::browse(const QString& type)
{
    Engine::Locked lock(engine_->poll);
    // Stopping first reports the old type's instances lost and frees their resolvers before the
    // new browser starts.
    engine_->stopBrowser();
    engine_->browseType = type.toUtf8();
    engine_->startBrowser();
}

void DnsSd::stopBrowsing()
{
    Engine::Locked lock(engine_->poll);
    // Clearing the type keeps a reconnect from starting the browser again.
    engine_->browseType.reset();
    engine_->stopBrowser();
}

}  // namespace qm::net
