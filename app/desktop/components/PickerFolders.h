#pragma once
// Where the program's file pickers start. The folder of the last pick of this run comes first, so
// that the next photo or file is one click away; before any pick (or once that folder is gone)
// pictures start in the desktop's pictures folder (XDG_PICTURES_DIR) and other files in the home
// folder, never in the program's working folder. One instance is shared by every picker of the
// program, through the component context. Qt Widgets-free.
#include <QString>
#include <QStringList>

namespace corvane::app::desktop {

enum class PickKind { pictures, files };

class PickerFolders {
 public:
  QString start(PickKind kind) const;
  // Keeps the folder of the first of `paths` (a pick's files all come from one folder).
  void remember(const QStringList& paths);

 private:
  QString last_;
};

// The name filters of a picture pick: first one that takes every picture type the program reads
// (PNG, JPEG, GIF), then each type on its own.
QStringList pictureNameFilters();

}  // namespace corvane::app::desktop
