#pragma once
// Trusted viewers and this device's token.
//
// Trust (the host's side): the viewers its user has allowed, as the user default
// "TrustedDevices", a dictionary from token to display name. A request to join whose token is
// there is admitted without asking.
//
// KeychainToken (the viewer's side): this device's key, kept in the keyring under the account
// "device-token". The token is derived from the key's public half (see net::tokenOf), so only
// the device holding the key can present it; the host checks it against the certificate the
// connection proved.

#include "Platform/Keychain/KeyStore.h"
#include "Platform/Net/DeviceIdentity.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qm::Trust {

// The stored mapping from token to display name; empty when missing or not a dictionary of strings.
QMap<QString, QString> approved();
// The token a request's context carries: at most 200 bytes of UTF-8 holding a UUID in its
// 36-character form (either case), returned as decoded; otherwise nothing.
std::optional<QString> token(const std::optional<QByteArray>& context);
// Stores `name` under the context's token (adding or renaming); does nothing without a token.
void approve(const std::optional<QByteArray>& context, const QString& name);
// A token stored under exactly `name`, or nothing.
std::optional<QString> tokenForName(const QString& name);
// Forgets every trusted viewer (the whole stored list with its tokens).
void forgetAll();

}  // namespace qm::Trust

namespace qm::KeychainToken {

// The keyring service and account of the device key.
inline const QString kService = QStringLiteral("org.quillimarch.Quillimarch");
inline const QString kAccount = QStringLiteral("device-token");

using IdentityReady = std::function<void(std::shared_ptr<const net::DeviceIdentity>)>;

// Loads this device's key from `store`, once per process (a later call returns at once). A
// stored key always wins and is never replaced while it can be read; with none stored a new
// key is made and stored; without a working store the new key lives for this process only.
// Run it at start-up without waiting for it: a locked keyring may take long to answer, and only
// what needs the identity waits (see `whenLoaded`). It never blocks the calling thread.
QCoro::Task<void> load(KeyStore& store);
// `load` over the desktop keyring.
QCoro::Task<void> load();

// Calls `ready` on `context`'s thread with this device's identity once the load has answered
// (on a later turn of that thread's event loop when it already has; never once `context` is
// gone). Starts the load over the desktop keyring when nothing has started it. The identity is
// null only when no key could be made at all.
void whenLoaded(QObject* context, IdentityReady ready);
// This device's identity once the load has answered; null before. Nothing is made early.
std::shared_ptr<const net::DeviceIdentity> identity();
// This device's token, once the load has answered.
std::optional<QString> read();

// Forgets the loaded identity, as a new process would (tests).
void resetForTesting();

}  // namespace qm::KeychainToken
