/*
 * Keeps secrets in a map behind one mutex. Every call counts itself before it checks the
 * unavailable flag, so calls made while unavailable still show in reads() and writes().
 */
#include "Platform/Keychain/KeyStore.h"

namespace qm {

namespace {
Error unavailableError() { return makeError(QStringLiteral("keychain"), 0, QStringLiteral("No key store is available.")); }
}  // namespace

QCoro::Task<Result<std::optional<QByteArray>>> MemoryKeyStore::read(QString account)
{
    // Nothing is awaited while the guard is held, so the lock is taken and released within one
    // uninterrupted run of the coroutine.
    std::lock_guard guard(lock_);
    ++reads_;
    if (unavailable_)
        co_return unavailableError();
    const auto found = items_.find(account);
    if (found == items_.end())
        co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(found->second);
}

QCoro::Task<Result<void>> MemoryKeyStore::write(QString account, QByteArray secret)
{
    std::lock_guard guard(lock_);
    ++writes_;
    if (unavailable_)
        co_return unavailableError();
    // Writing to an existing account replaces its secret. An empty secret is stored like any
    // other.
    items_[account] = std::move(secret);
    co_return Result<void>();
}

int MemoryKeyStore::reads() const
{
    std::lock_guard guard(lock_);
    return reads_;
}

int MemoryKeyStore::writes() const
{
    std::lock_guard guard(lock_);
    return writes_;
}

void MemoryKeyStore::setUnavailable(bool unavailable)
{
    std::lock_guard guard(lock_);
    unavailable_ = unavailable;
}

}  // namespace qm
