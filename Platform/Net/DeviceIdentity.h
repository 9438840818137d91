#pragma once
// This device's key and certificate for the peer links: an ECDSA P-256 private key and a
// self-signed certificate over it. The device token is derived from the public key, so a
// token can only be presented by the device that holds the key.

#include "Platform/Async/Result.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace qm::net {

class DeviceIdentity {
public:
    // A fresh key and its certificate.
    static Result<DeviceIdentity> create();
    // The identity of a stored key (PKCS#8 PEM); the certificate is made afresh.
    static Result<DeviceIdentity> fromPrivateKeyPem(const QByteArray& pem);

    const QSslKey& privateKey() const { return key_; }
    const QSslCertificate& certificate() const { return certificate_; }
    // The key as PKCS#8 PEM, for the key store only.
    const QByteArray& privateKeyPem() const { return keyPem_; }
    // The device token: see tokenOf.
    const QString& token() const { return token_; }

private:
    static Result<DeviceIdentity> fromKey(void* opensslKey);

    QSslKey key_;
    QSslCertificate certificate_;
    QByteArray keyPem_;
    QString token_;
};

// The token of the key a certificate carries: the first 16 bytes of the SHA-256 of its DER
// SubjectPublicKeyInfo, written as an upper-case UUID (36 characters). Empty for a null
// certificate or one whose key cannot be read.
QString tokenOf(const QSslCertificate& certificate);

}  // namespace qm::net
