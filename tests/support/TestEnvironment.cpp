/*
 * Builds the sandbox that test programs run in: six folders under one root, with HOME and the XDG
 * variables pointed at them, and the root kept in a function-local static for later lookups.
 * Settings can be emptied in place, and ScopedEnv changes one environment variable and puts back
 * what it held, or unsets it again, when the scope ends.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace qm::test {

namespace {
// A function-local static is created on first use, so it is ready even when called during static
// initialisation of another file.
QString& rootStorage()
{
    static QString root;
    return root;
}
}  // namespace

void setSandboxRoot(const QString& root) { rootStorage() = root; }

bool useSandboxFolders(const QString& root)
{
    // Any folder that cannot be made returns false before the environment is touched, so a failed
    // call leaves HOME and XDG as they were.
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
        if (!QDir(root).mkpath(sub))
            return false;
    // The runtime folder is made owner-only, the permissions expected of an XDG runtime directory.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    setSandboxRoot(root);
    return true;
}

QString sandboxRoot() { return rootStorage(); }

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// had_ is recorded separately because qgetenv returns an empty array both for an unset variable
// and for one set to empty.
ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

// Restores the earlier value if there was one, otherwise unsets, so a variable that was absent
// before the scope is absent again afterwards.
ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

}  // namespace qm::test
