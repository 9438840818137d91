#pragma once
// The application's folder: the stand-in for "Application Support/Quillimarch".

#include <QString>

#include <optional>

namespace qm::files {

// The user's data folder (QStandardPaths::GenericDataLocation); absent when there is none.
std::optional<QString> applicationSupportFolder();

// applicationSupportFolder() + "/Quillimarch"; absent when there is no data folder.
std::optional<QString> applicationFolder();

}  // namespace qm::files
