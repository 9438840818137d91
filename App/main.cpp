// Quillimarch: shares this computer's screens with devices in the same room.

#include "App/QuillimarchApp/QuillimarchApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("Quillimarch"));
    QApplication::setApplicationName(QStringLiteral("Quillimarch"));
    QApplication app(argc, argv);
    return qm::QuillimarchApp().run();
}
