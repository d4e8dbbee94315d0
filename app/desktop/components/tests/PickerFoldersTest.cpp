// Where the pickers start: the pictures folder of the desktop, the home folder, the last pick's
// folder while it exists; and the dialogs made over them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include "app/desktop/components/PickerFolders.h"
#include "app/desktop/components/PictureFileDialog.h"

namespace corvane::app::desktop {
namespace {

// A desktop whose XDG_PICTURES_DIR is a folder of its own, restored afterwards.
class PickerFoldersTest : public ::testing::Test {
 protected:
  // On Linux Qt finds the pictures folder by reading user-dirs.dirs in XDG_CONFIG_HOME, so the
  // file is written first and the variable pointed at it before a test asks for a start folder.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("config")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Bilder")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("elsewhere")));
    QFile dirs(root.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"" + root.filePath(QStringLiteral("Bilder")).toUtf8() + "\"\n");
    dirs.close();
    // Kept before it is overwritten, for TearDown to put back.
    savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
  }
  void TearDown() override {
    // qgetenv gives an empty array for a variable that is not set, so empty means removing it
    // again.
    if (savedConfig.isEmpty()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", savedConfig);
    }
  }
  QString folder(const char* name) const { return root.filePath(QString::fromLatin1(name)); }

  // A new fixture is made for each test, so each gets its own folders; they are deleted with this
  // object, after TearDown.
  QTemporaryDir root;
  QByteArray savedConfig;
};

TEST_F(PickerFoldersTest, PicturesStartInThePicturesFolderFilesAtHomeThenWhereTheLastPickCameFrom) {
  PickerFolders folders;
  EXPECT_EQ(folders.start(PickKind::pictures), folder("Bilder"));
  EXPECT_EQ(folders.start(PickKind::files), QDir::homePath());

  // Neither file exists, only their folder, and that is enough for it to be remembered.
  folders.remember({folder("elsewhere") + QStringLiteral("/a.png"), folder("elsewhere") + QStringLiteral("/b.pdf")});
  EXPECT_EQ(folders.start(PickKind::pictures), folder("elsewhere"));
  // One remembered folder serves both kinds of pick.
  EXPECT_EQ(folders.start(PickKind::files), folder("elsewhere"));
  folders.remember({});
  EXPECT_EQ(folders.start(PickKind::files), folder("elsewhere")) << "an empty pick forgets nothing";

  // A folder removed since goes back to the defaults.
  ASSERT_TRUE(QDir(folder("elsewhere")).removeRecursively());
  // The same object as before: the folder's existence is checked when a start is asked for, not
  // just when it is remembered.
  EXPECT_EQ(folders.start(PickKind::pictures), folder("Bilder"));
  EXPECT_EQ(folders.start(PickKind::files), QDir::homePath());
}

TEST_F(PickerFoldersTest, APictureDialogOffersEveryTypeFirstAndTheNextOneStartsWhereThisPickCameFrom) {
  const QStringList filters = pictureNameFilters();
  ASSERT_FALSE(filters.isEmpty());
  for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.gif"}) {
    EXPECT_TRUE(filters.front().contains(QString::fromLatin1(pattern))) << pattern;
  }

  // Shared between both dialogs and the test, which is how the first pick reaches the second
  // dialog.
  auto folders = std::make_shared<PickerFolders>();
  // The dialog has no parent, so the unique_ptr alone owns it.
  std::unique_ptr<QFileDialog> first(makePickFileDialog(nullptr, QStringLiteral("Photos"), PickKind::pictures, true, folders));
  EXPECT_EQ(first->nameFilters(), filters);
  EXPECT_EQ(first->selectedNameFilter(), filters.front());
  EXPECT_EQ(first->directory().absolutePath(), folder("Bilder"));
  EXPECT_EQ(first->fileMode(), QFileDialog::ExistingFiles);
  // Emitted by hand, since the dialog is never shown; its connection to the shared folders is what
  // is tested.
  emit first->filesSelected({folder("elsewhere") + QStringLiteral("/cat.png")});

  std::unique_ptr<QFileDialog> next(makePickFileDialog(nullptr, QStringLiteral("File"), PickKind::files, false, folders));
  EXPECT_EQ(next->directory().absolutePath(), folder("elsewhere"));
  EXPECT_EQ(next->fileMode(), QFileDialog::ExistingFile);
  EXPECT_NE(next->nameFilters(), filters) << "a file pick takes every file";
}

}  // namespace
}  // namespace corvane::app::desktop
