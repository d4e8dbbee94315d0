#include "app/desktop/components/PhotoFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop {
namespace {

QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(PhotoFile, ReadsAPictureWithinTheBoundAndNothingElse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray png = model::testing::pngPicture(30, 20);
  const std::optional<QImage> read = readPhotoFile(written(dir, "photo.png", png));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), QSize(30, 20));

  // Exactly at the bound it is read; one byte more and it is no photo.
  EXPECT_TRUE(readPhotoFile(dir.filePath("photo.png"), png.size()).has_value());
  EXPECT_FALSE(readPhotoFile(dir.filePath("photo.png"), png.size() - 1).has_value());

  EXPECT_FALSE(readPhotoFile(written(dir, "notes.txt", "just some words\n")).has_value());
  EXPECT_FALSE(readPhotoFile(written(dir, "empty.png", {})).has_value());
  EXPECT_FALSE(readPhotoFile(dir.filePath("missing.png")).has_value());
  EXPECT_FALSE(readPhotoFile(dir.path()).has_value());
}

TEST(PhotoFile, AFileOverSixtyFourMebibytesIsNoPhoto) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A real picture at its start, then zeros to 65 MiB (sparse on disk).
  const QString path = written(dir, "huge.png", model::testing::pngPicture(8, 8));
  QFile file(path);
  ASSERT_TRUE(file.resize(std::int64_t{65} * 1024 * 1024));
  EXPECT_FALSE(readPhotoFile(path).has_value());
}

}  // namespace
}  // namespace corvane::app::desktop
