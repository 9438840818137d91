#pragma once
// Every test program runs with QStandardPaths' test mode and its XDG folders and HOME in a
// fresh temporary directory, never the user's own settings, keyring or files.

#include <QString>

namespace qm::test {

// Makes HOME and the XDG folders (config, data, cache, state, runtime) under `root` and points
// the environment at them; `root` becomes the sandbox root. False when a folder cannot be made.
bool useSandboxFolders(const QString& root);

// The temporary root of this test program's folders.
QString sandboxRoot();

// Clears the settings of organisation and application "Quillimarch" in the sandbox.
void clearSettings();

// Sets or, with a null value, removes an environment variable for the rest of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    QByteArray old_;
    bool had_;
};

}  // namespace qm::test
