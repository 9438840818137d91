// The main of every test program: a sandbox of folders, the offscreen platform and a
// QApplication, then GoogleTest.

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace qm::test {
void setSandboxRoot(const QString& root);
}

int main(int argc, char** argv)
{
    QTemporaryDir sandbox(QDir::tempPath() + "/quillimarch-test-XXXXXX");
    if (!sandbox.isValid())
        return 2;
    const QString root = sandbox.path();
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"})
        QDir(root).mkpath(sub);
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_STATE_HOME", (root + "/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qm::test::setSandboxRoot(root);

    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName("Quillimarch");
    QApplication::setApplicationName("Quillimarch");
    QApplication app(argc, argv);

    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return result;
}
