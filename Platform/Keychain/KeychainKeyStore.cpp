/*
 * Reads and writes secrets through QtKeychain jobs. Each call starts a job, suspends the coroutine
 * until the job emits finished, and then maps the job's error code to a Result.
 */
#include "Platform/Keychain/KeyStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace qm {

namespace {

Error keychainError(const QKeychain::Job& job)
{
    return makeError(QStringLiteral("keychain"), int(job.error()),
                     QStringLiteral("The keyring could not be used: %1").arg(job.errorString()));
}

}  // namespace

QCoro::Task<Result<std::optional<QByteArray>>> KeychainKeyStore::read(QString account)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    // With auto-delete, the job arranges its own deletion after it finishes, so no owner frees it
    // here.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // A missing entry is not an error. It yields an empty optional, which tells the caller that
    // nothing is stored yet, as opposed to the store being unreachable.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QByteArray>();
    if (job->error() != QKeychain::NoError)
        co_return keychainError(*job);
    co_return std::optional<QByteArray>(job->binaryData());
}

QCoro::Task<Result<void>> KeychainKeyStore::write(QString account, QByteArray secret)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(secret);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        co_return keychainError(*job);
    co_return Result<void>();
}

}  // namespace qm
