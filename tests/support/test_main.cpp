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

int main(int argc, char** argv)
{
    QTemporaryDir sandbox(QDir::tempPath() + "/quillimarch-test-XXXXXX");
    if (!sandbox.isValid())
        return 2;
    if (!qm::test::useSandboxFolders(sandbox.path()))
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName("Quillimarch");
    QApplication::setApplicationName("Quillimarch");
    QApplication app(argc, argv);

    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return result;
}
