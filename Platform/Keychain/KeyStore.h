#pragma once
// A place for small secrets (this device's private key). Reads and writes are asynchronous:
// no call blocks the GUI thread.

#include "Platform/Async/Result.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <mutex>
#include <optional>

namespace qm {

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The secret stored under `account`: nothing when there is none, an error when the store
    // cannot be reached.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> read(QString account) = 0;
    // Replaces the secret under `account`.
    virtual QCoro::Task<Result<void>> write(QString account, QByteArray secret) = 0;
};

// Secrets kept in memory, for tests.
class MemoryKeyStore final : public KeyStore {
public:
    QCoro::Task<Result<std::optional<QByteArray>>> read(QString account) override;
    QCoro::Task<Result<void>> write(QString account, QByteArray secret) override;

    // How many reads and writes it answered.
    int reads() const;
    int writes() const;
    // Makes every later call fail, like a missing Secret Service.
    void setUnavailable(bool unavailable);

private:
    mutable std::mutex lock_;  // guards every field below
    std::map<QString, QByteArray> items_;
    int reads_ = 0;
    int writes_ = 0;
    bool unavailable_ = false;
};

// The desktop's keyring through QtKeychain (Secret Service), with the insecure fallback off:
// without a Secret Service every call fails and nothing is written to disk.
class KeychainKeyStore final : public KeyStore {
public:
    explicit KeychainKeyStore(QString service) : service_(std::move(service)) {}
    QCoro::Task<Result<std::optional<QByteArray>>> read(QString account) override;
    QCoro::Task<Result<void>> write(QString account, QByteArray secret) override;

private:
    QString service_;
};

}  // namespace qm
