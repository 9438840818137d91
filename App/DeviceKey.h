#pragma once
// This device's key, loaded once at start-up from the desktop keyring. The application starts
// the load at launch and shows its window at once; starting a mode waits here until the load
// has answered, so no session takes a key for this process only while the stored one is on
// its way. The only user of KeychainToken::load in the application.

#include <QObject>

#include <functional>

namespace qm::DeviceKey {

// Starts loading the key from the keyring, once per process. GUI thread.
void startLoading();

// True once the load has answered (with the stored key, a new one, or none for lack of a keyring).
bool isLoaded();

// Runs `then` on `context`'s thread once the load has answered: at once when it has, else
// later (starting the load if nobody has). Nothing runs if `context` is gone first. GUI thread.
void whenLoaded(QObject* context, std::function<void()> then);

}  // namespace qm::DeviceKey
