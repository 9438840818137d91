#include "support/TestEnvironment.h"

#include <QSettings>
#include <QTemporaryDir>

namespace qm::test {

namespace {
QString& rootStorage()
{
    static QString root;
    return root;
}
}  // namespace

void setSandboxRoot(const QString& root) { rootStorage() = root; }

QString sandboxRoot() { return rootStorage(); }

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

}  // namespace qm::test
