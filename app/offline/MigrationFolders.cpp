/*
 * Asks Qt for the user's data and documents folders and turns an empty answer into an absent root.
 */
#include "app/offline/MigrationFolders.h"

#include <QStandardPaths>
#include <QString>

namespace corvane::app::offline {

namespace {

std::optional<std::filesystem::path> systemFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  // An empty path joined with a subfolder would become relative to the working folder.
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

}  // namespace

MigrationFolders MigrationFolders::system() {
  return MigrationFolders{systemFolder(QStandardPaths::GenericDataLocation),
                          systemFolder(QStandardPaths::DocumentsLocation)};
}

}  // namespace corvane::app::offline
