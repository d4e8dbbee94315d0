#include "app/desktop/conversation/AttachmentPreviews.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

constexpr QFile::Permissions kPreviewFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPreviewFileMode = QFile::ReadOwner | QFile::WriteOwner;

QString previewFailure(const QString& fileName) {
  return QStringLiteral("\u201C") + fileName + QStringLiteral("\u201D couldn't be saved for the preview.");
}

// The folder exists and is ours alone: made now with 0700, or already there with exactly that mode.
bool privateFolder(const QString& path) {
  QDir dir;
  if (!QFileInfo::exists(path) && !dir.mkdir(path, kPreviewFolderMode)) return false;
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink() && info.permissions() == (kPreviewFolderMode | QFile::ReadUser |
                                                                      QFile::WriteUser | QFile::ExeUser);
}

}  // namespace

QString previewFileName(const std::string& name) {
  QString fileName = look::utf8Text(name);
  fileName.replace(u'/', u'_');
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
    return QStringLiteral("attachment");
  }
  return fileName;
}

QString AttachmentPreviews::defaultBase() {
  QString root = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (root.isEmpty()) root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return root + QStringLiteral("/corvane-chat-previews");
}

AttachmentPreviews::AttachmentPreviews(QString base) : base_(std::move(base)) {}

std::expected<QString, QString> AttachmentPreviews::write(const QByteArray& bytes, const std::string& name) const {
  const QString fileName = previewFileName(name);
  if (base_.isEmpty() || !QDir().mkpath(QFileInfo(base_).absolutePath()) || !privateFolder(base_)) {
    return std::unexpected(previewFailure(fileName));
  }
  const QString folder = base_ + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  if (!QDir().mkdir(folder, kPreviewFolderMode)) return std::unexpected(previewFailure(fileName));
  const QString path = folder + u'/' + fileName;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPreviewFileMode) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    file.close();
    QFile::remove(path);
    QDir().rmdir(folder);
    return std::unexpected(previewFailure(fileName));
  }
  file.close();
  return path;
}

void AttachmentPreviews::remove(const QString& path) const {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // Only what lies one folder below the base: never anything else.
  if (QFileInfo(folder).absolutePath() != QFileInfo(base_).absoluteFilePath()) return;
  QFile::remove(path);
  QDir().rmdir(folder);
}

}  // namespace corvane::app::desktop
