#pragma once
// This device's key, loaded once at start-up from the desktop keyring. The application starts
// the load at launch and shows its window at once; starting a mode waits here until the load
// has answered, so no session takes the identity before the stored key is there. The screens'
// side of KeychainToken's load.

#include <QObject>

#include <functional>

namespace qm::DeviceKey {

// Starts loading the key from the keyring, once per process. GUI thread.
void startLoading();

// Runs `then` on `context`'s thread once the load has answered (with the stored key, a new one,
// or one for this process only for lack of a keyring), on a later turn of its event loop; the
// load starts if nobody started it. Nothing runs if `context` is gone first. GUI thread.
void whenLoaded(QObject* context, std::function<void()> then);

}  // namespace qm::DeviceKey
