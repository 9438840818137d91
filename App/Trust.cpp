#include "App/Trust.h"

#include <QSettings>
#include <QStringDecoder>
#include <QUuid>
#include <QVariantMap>

#include <mutex>

namespace qm::Trust {

namespace {
const QString kTrustedDevices = QStringLiteral("TrustedDevices");
constexpr qsizetype kMaxContextBytes = 200;
}  // namespace

QMap<QString, QString> approved()
{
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

std::optional<QString> tokenForName(const QString& name)
{
    const QMap<QString, QString> mapping = approved();
    for (auto it = mapping.begin(); it != mapping.end(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return std::nullopt;
}

}  // namespace qm::Trust

namespace qm::KeychainToken {

namespace {

struct Loaded {
    std::mutex lock;  // guards the two fields below
    std::shared_ptr<const net::DeviceIdentity> identity;
    bool started = false;
};

Loaded& loaded()
{
    static Loaded state;
    return state;
}

std::shared_ptr<const net::DeviceIdentity> adopt(std::shared_ptr<const net::DeviceIdentity> identity)
{
    std::lock_guard guard(loaded().lock);
    if (!loaded().identity)
        loaded().identity = std::move(identity);
    return loaded().identity;
}

std::shared_ptr<const net::DeviceIdentity> makeProcessOnly()
{
    auto made = net::DeviceIdentity::create();
    return made ? std::make_shared<const net::DeviceIdentity>(std::move(made).value()) : nullptr;
}

}  // namespace

QCoro::Task<void> load(KeyStore& store)
{
    {
        std::lock_guard guard(loaded().lock);
        if (loaded().started)
            co_return;
        loaded().started = true;
    }
    const auto stored = co_await store.read(kAccount);
    if (stored.ok() && stored.value()) {
        auto identity = net::DeviceIdentity::fromPrivateKeyPem(*stored.value());
        if (identity) {
            adopt(std::make_shared<const net::DeviceIdentity>(std::move(identity).value()));
            co_return;
        }
    }
    auto fresh = makeProcessOnly();
    if (!fresh)
        co_return;
    // Failing to store keeps the key for this process only.
    if (stored.ok())
        (void)co_await store.write(kAccount, fresh->privateKeyPem());
    adopt(std::move(fresh));
}

QCoro::Task<void> load()
{
    static KeychainKeyStore keyring(kService);
    co_await load(keyring);
}

std::shared_ptr<const net::DeviceIdentity> identity()
{
    {
        std::lock_guard guard(loaded().lock);
        if (loaded().identity)
            return loaded().identity;
    }
    return adopt(makeProcessOnly());
}

std::optional<QString> read()
{
    std::lock_guard guard(loaded().lock);
    if (!loaded().identity)
        return std::nullopt;
    return loaded().identity->token();
}

void resetForTesting()
{
    std::lock_guard guard(loaded().lock);
    loaded().identity.reset();
    loaded().started = false;
}

}  // namespace qm::KeychainToken
