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

// The most bytes of a file name on the file systems a preview lands on.
constexpr qsizetype kMaxFileNameBytes = 255;
// A longer "extension" is no type but part of the name.
constexpr qsizetype kMaxExtensionBytes = 32;

qsizetype utf8Bytes(QStringView text) { return text.toUtf8().size(); }

// The longest start of `text` of at most `bytes` bytes in UTF-8, ending between code points.
QString utf8Start(QStringView text, qsizetype bytes) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const char16_t unit = text[end].unicode();
    const qsizetype size = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (used + size > bytes) break;
    used += size;
    end += units;
  }
  return text.first(end).toString();
}

// The name cut to the file systems' limit, its extension kept.
QString withinFileNameBytes(const QString& fileName) {
  if (utf8Bytes(fileName) <= kMaxFileNameBytes) return fileName;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const bool hasExtension = dot > 0 && utf8Bytes(QStringView(fileName).sliced(dot)) <= kMaxExtensionBytes;
  const QStringView extension = hasExtension ? QStringView(fileName).sliced(dot) : QStringView();
  const QStringView stem = hasExtension ? QStringView(fileName).first(dot) : QStringView(fileName);
  return utf8Start(stem, kMaxFileNameBytes - utf8Bytes(extension)) + extension.toString();
}

}  // namespace

QString previewFileName(const std::string& name) {
  QString fileName = look::utf8Text(name);
  for (QChar& character : fileName) {
    if (character == u'/' || character.category() == QChar::Other_Control) character = u'_';
  }
  fileName = withinFileNameBytes(fileName);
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
