/*
 * Holds one folder in memory and chooses where a file picker starts: that folder while it still
 * exists, else the pictures folder for pictures, else the home folder.
 */
#include "app/desktop/components/PickerFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane::app::desktop {

QString PickerFolders::start(PickKind kind) const {
  if (!last_.isEmpty() && QFileInfo(last_).isDir()) return last_;
  if (kind == PickKind::pictures) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  }
  return QDir::homePath();
}

void PickerFolders::remember(const QStringList& paths) {
  // An empty pick leaves the earlier folder in place.
  if (paths.isEmpty() || paths.front().isEmpty()) return;
  // A pick of /a/b/c.png keeps /a/b.
  last_ = QFileInfo(paths.front()).absolutePath();
}

QStringList pictureNameFilters() {
  return {QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif)"), QStringLiteral("PNG (*.png)"),
          QStringLiteral("JPEG (*.jpg *.jpeg)"), QStringLiteral("GIF (*.gif)")};
}

}  // namespace corvane::app::desktop
