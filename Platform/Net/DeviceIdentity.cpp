/*
 * Builds the device identity with OpenSSL. A P-256 key, either generated or parsed from PEM, is
 * written back out as PEM together with a freshly self-signed certificate, and both are loaded
 * into Qt's SSL types. The token depends only on the public key in the certificate. Two identities
 * made from the same key therefore share a token even though each gets its own certificate with
 * its own random serial.
 */
#include "Platform/Net/DeviceIdentity.h"

#include <QCryptographicHash>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace qm::net {

namespace {

// Lets unique_ptr call the matching OpenSSL free function for each handle type.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error identityError(const QString& what) { return makeError(QStringLiteral("net"), 0, what); }

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    // The pointer refers into the BIO's own buffer. The QByteArray copies those bytes, so the
    // result outlives the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// A self-signed certificate over `key`, valid from a day ago for twenty years.
Cert selfSign(EVP_PKEY* key)
{
    Cert cert(X509_new());
    if (!cert)
        return {};
    // The serial is 16 random bytes read as one big-endian number.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return {};
    serial[0] &= 0x7F;  // keep the serial positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // The steps run left to right and stop at the first failure. bn is freed on every path,
    // including when it is null. Version value 2 is X.509 v3. The lifetime of 20 × 365 × 86400 =
    // 630,720,000 seconds counts no leap days, so it ends a few days short of twenty calendar
    // years.
    const bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) &&
                    X509_set_version(cert.get(), 2) && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400) &&
                    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 86400) &&
                    X509_set_pubkey(cert.get(), key);
    BN_free(bn);
    if (!ok)
        return {};
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quillimarch device"),
                               -1, -1, 0);
    // Setting the issuer equal to the subject and signing with the certificate's own key over
    // SHA-256 makes the certificate self-signed.
    if (!X509_set_issuer_name(cert.get(), name) || !X509_sign(cert.get(), key, EVP_sha256()))
        return {};
    return cert;
}

struct Pems {
    QByteArray key;
    QByteArray certificate;
};

// The key and a fresh self-signed certificate over it, both as PEM; empty on failure.
Pems pemsOf(EVP_PKEY* key)
{
    Cert cert = selfSign(key);
    Bio keyBio(BIO_new(BIO_s_mem()));
    Bio certBio(BIO_new(BIO_s_mem()));
    // Any failure (no certificate, no BIO, or a PEM write error) returns both fields empty, which
    // fromKey checks for. With no cipher given, the key is written as unencrypted PKCS#8 PEM.
    if (!cert || !keyBio || !certBio ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certBio.get(), cert.get()))
        return {};
    return {bioBytes(keyBio.get()), bioBytes(certBio.get())};
}

}  // namespace

Result<DeviceIdentity> DeviceIdentity::fromKey(void* opensslKey)
{
    // fromKey only borrows the key. The PKey in create or fromPrivateKeyPem still owns it and
    // frees it after this returns.
    const Pems pems = pemsOf(static_cast<EVP_PKEY*>(opensslKey));
    DeviceIdentity identity;
    identity.key_ = QSslKey(pems.key, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity.certificate_ = QSslCertificate(pems.certificate, QSsl::Pem);
    identity.keyPem_ = pems.key;
    identity.token_ = tokenOf(identity.certificate_);
    // Every part is checked together after building. An empty PEM, a PEM that Qt cannot parse as
    // an EC private key or certificate, or an empty token all end in the same error.
    if (pems.key.isEmpty() || identity.key_.isNull() || identity.certificate_.isNull() || identity.token_.isEmpty())
        return identityError(QStringLiteral("Could not make the device certificate."));
    return identity;
}

Result<DeviceIdentity> DeviceIdentity::create()
{
    PKey key(EVP_EC_gen("P-256"));
    if (!key)
        return identityError(QStringLiteral("Could not make a device key (ECDSA P-256)."));
    return fromKey(key.get());
}

Result<DeviceIdentity> DeviceIdentity::fromPrivateKeyPem(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    PKey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Keys of any type other than EC are refused here, before Qt is asked to load them as
    // QSsl::Ec.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return identityError(QStringLiteral("The stored device key could not be read."));
    return fromKey(key.get());
}

QString tokenOf(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    // The certificate is parsed again with OpenSSL to reach its SubjectPublicKeyInfo.
    // i2d_X509_PUBKEY DER-encodes that into a buffer OpenSSL allocates, which is freed after
    // hashing.
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    Cert cert(d2i_X509(nullptr, &bytes, long(der.size())));
    if (!cert)
        return {};
    unsigned char* spki = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &spki);
    if (length <= 0)
        return {};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(spki), length), QCryptographicHash::Sha256);
    OPENSSL_free(spki);
    // Only the first 16 of the 32 digest bytes are used. They are taken in order as RFC 4122
    // bytes, so the text is those bytes in hex with hyphens after the 4th, 6th, 8th and 10th byte,
    // upper-cased.
    return QUuid::fromRfc4122(QByteArrayView(digest.constData(), 16)).toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace qm::net
