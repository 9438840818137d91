#include "Platform/Files/AppFolder.h"

#include <QStandardPaths>

namespace qm::files {

std::optional<QString> applicationSupportFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> applicationFolder()
{
    auto base = applicationSupportFolder();
    if (!base)
        return std::nullopt;
    return *base + QStringLiteral("/Quillimarch");
}

}  // namespace qm::files
