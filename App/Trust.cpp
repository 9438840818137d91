/*
 * Keeps the host's trusted-viewer list in QSettings and loads this device's key once per process.
 * Trust functions read or rewrite the whole TrustedDevices map on each call and accept only a
 * token that is a bare UUID. KeychainToken keeps the load's outcome in one mutex-guarded state:
 * load claims the start, reads or makes the key, and answer stores it and posts it to each waiter,
 * while whenLoaded posts a stored answer or queues and starts the load. resetForTesting raises a
 * generation, so a load begun before it cannot overwrite the state.
 */
#include "App/Trust.h"

#include "Platform/Async/MainThread.h"

#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QUuid>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace qm::Trust {

namespace {
const QString kTrustedDevices = QStringLiteral("TrustedDevices");
constexpr qsizetype kMaxContextBytes = 200;
}  // namespace

QMap<QString, QString> approved()
{
    // Any stored value that is not a string voids the whole map, not only that entry.
    const QVariant stored = QSettings().value(kTrustedDevices);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> mapping;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        mapping.insert(it.key(), it.value().toString());
    }
    return mapping;
}

std::optional<QString> token(const std::optional<QByteArray>& context)
{
    // Size is checked before decoding; invalid UTF-8 also yields nothing.
    if (!context || context->size() > kMaxContextBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*context);
    if (decoder.hasError())
        return std::nullopt;
    // QUuid also takes braces; only the bare 36-character form counts.
    if (text.size() != 36 || QUuid::fromString(text).isNull())
        return std::nullopt;
    return text;
}

// Read-modify-write of the whole map: an existing token is renamed, and a stored value that
// approved cannot read is replaced by a map holding only this entry.
void approve(const std::optional<QByteArray>& context, const QString& name)
{
    const auto found = token(context);
    if (!found)
        return;
    QMap<QString, QString> mapping = approved();
    mapping.insert(*found, name);
    QVariantMap stored;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        stored.insert(it.key(), it.value());
    QSettings().setValue(kTrustedDevices, stored);
}

// QMap iterates in key order, so with several tokens under one name the smallest token is
// returned.
std::optional<QString> tokenForName(const QString& name)
{
    const QMap<QString, QString> mapping = approved();
    for (auto it = mapping.begin(); it != mapping.end(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return std::nullopt;
}

void forgetAll() { QSettings().remove(kTrustedDevices); }

}  // namespace qm::Trust

namespace qm::KeychainToken {

namespace {

// Reached through the function-local static in loaded(), so it exists on first use from any
// thread.
struct Loaded {
    std::mutex lock;  // guards every field below
    std::shared_ptr<const net::DeviceIdentity> identity;
    bool started = false;
    bool answered = false;
    std::uint64_t generation = 0;  // raised by resetForTesting: an older load's answer is dropped
    std::vector<std::pair<QPointer<QObject>, IdentityReady>> waiting;
};

Loaded& loaded()
{
    static Loaded state;
    return state;
}

// Posting keeps the promise that ready runs on the context's thread on a later event-loop turn; a
// context already gone drops the call.
void deliver(QPointer<QObject> context, IdentityReady ready, std::shared_ptr<const net::DeviceIdentity> identity)
{
    if (context)
        postTo(context.data(), [ready = std::move(ready), identity = std::move(identity)] { ready(identity); });
}

// Waiters are swapped out under the lock and posted to after it is released; an answer from a load
// started before the last reset is dropped.
void answer(std::uint64_t generation, std::shared_ptr<const net::DeviceIdentity> identity)
{
    std::vector<std::pair<QPointer<QObject>, IdentityReady>> waiting;
    {
        std::lock_guard guard(loaded().lock);
        if (generation != loaded().generation)
            return;
        loaded().identity = identity;
        loaded().answered = true;
        waiting.swap(loaded().waiting);
    }
    for (auto& [context, ready] : waiting)
        deliver(context, std::move(ready), identity);
}

std::shared_ptr<const net::DeviceIdentity> makeFresh()
{
    auto made = net::DeviceIdentity::create();
    return made ? std::make_shared<const net::DeviceIdentity>(std::move(made).value()) : nullptr;
}

}  // namespace

// started is claimed before the first await, so a second caller returns at once and only one read
// runs.
QCoro::Task<void> load(KeyStore& store)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(loaded().lock);
        if (loaded().started)
            co_return;
        loaded().started = true;
        generation = loaded().generation;
    }
    const auto stored = co_await store.read(kAccount);
    std::shared_ptr<const net::DeviceIdentity> identity;
    // A stored value that fails to parse is handled like none: a fresh key is made and, because
    // the read succeeded, written over it.
    if (stored.ok() && stored.value()) {
        auto parsed = net::DeviceIdentity::fromPrivateKeyPem(*stored.value());
        if (parsed)
            identity = std::make_shared<const net::DeviceIdentity>(std::move(parsed).value());
    }
    if (!identity) {
        identity = makeFresh();
        // Only a store that answered gets the new key: one that could not be read may hold a
        // key of ours. Failing to store keeps the key for this process only.
        if (identity && stored.ok())
            (void)co_await store.write(kAccount, identity->privateKeyPem());
    }
    // Answers even with a null identity when makeFresh failed, so waiters still get their call.
    answer(generation, std::move(identity));
}

QCoro::Task<void> load()
{
    static KeychainKeyStore keyring(kService);
    co_await load(keyring);
}

// Reading answered and queueing happen under one lock, so an answer racing this call either sees
// this waiter in the list or was already visible here. Only a caller that finds the load unstarted
// starts it.
void whenLoaded(QObject* context, IdentityReady ready)
{
    bool answered = false;
    bool start = false;
    std::shared_ptr<const net::DeviceIdentity> identity;
    {
        std::lock_guard guard(loaded().lock);
        answered = loaded().answered;
        identity = loaded().identity;
        start = !loaded().started;
        if (!answered)
            loaded().waiting.emplace_back(QPointer<QObject>(context), ready);
    }
    if (answered)
        deliver(QPointer<QObject>(context), std::move(ready), std::move(identity));
    else if (start)
        (void)load();  // runs on by itself; its answer reaches the waiting
}

std::shared_ptr<const net::DeviceIdentity> identity()
{
    std::lock_guard guard(loaded().lock);
    return loaded().identity;
}

std::optional<QString> read()
{
    std::lock_guard guard(loaded().lock);
    if (!loaded().identity)
        return std::nullopt;
    return loaded().identity->token();
}

// Waiters queued before the reset are dropped without a call.
void resetForTesting()
{
    std::lock_guard guard(loaded().lock);
    loaded().identity.reset();
    loaded().started = false;
    loaded().answered = false;
    loaded().waiting.clear();
    ++loaded().generation;
}

}  // namespace qm::KeychainToken
