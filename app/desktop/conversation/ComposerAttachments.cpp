#include "app/desktop/conversation/ComposerAttachments.h"

#include <exception>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

#include "app/desktop/components/DesktopLog.h"
#include "app/kit/service/APIError.h"
#include "app/look/JpegImages.h"
#include "app/model/Failure.h"
#include "app/model/PoolWork.h"
#include "app/model/values/PictureFormat.h"

namespace corvane::app::desktop {

namespace {

constexpr const char* kFallbackAttachmentMime = "application/octet-stream";
// A photo is read in pieces of this size, up to kMaxImportedFileBytes.
constexpr qint64 kPhotoReadChunk = 256 * 1024;

bridge::Bytes attachmentBytes(const QByteArray& data) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
  return bridge::Bytes(begin, begin + data.size());
}

std::optional<std::int64_t> localPickedFileSize(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  return info.size();
}

// At most one byte more than the cap: a file that grew past it since its size was asked is refused.
std::optional<QByteArray> readLocalPickedFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = file.read(kMaxImportedFileBytes + 1);
  if (file.error() != QFileDevice::NoError || data.size() > kMaxImportedFileBytes) return std::nullopt;
  return data;
}

std::optional<QByteArray> localPhotoJpeg(const QString& path) {
  // A pipe or a device would hold the pool's thread (a FIFO until someone writes to it).
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return photoJpeg(file);
}

}  // namespace

QSize scaledPhotoSize(QSize size) {
  const std::int64_t width = size.width();
  const std::int64_t height = size.height();
  const std::int64_t longer = std::max(width, height);
  if (longer <= kMaxPhotoSide) return size;
  // Whole-number arithmetic: the longer side lands on the limit exactly, the other is cut.
  return {static_cast<int>(width * kMaxPhotoSide / longer), static_cast<int>(height * kMaxPhotoSide / longer)};
}

std::string attachmentMimeType(const QString& fileName) {
  // By the extension alone: the database also knows whole names ("README"), which are no extension.
  const QString extension = QFileInfo(fileName).suffix();
  if (extension.isEmpty()) return kFallbackAttachmentMime;
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(QStringLiteral("attachment.") + extension, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault() || type.name().isEmpty()) return kFallbackAttachmentMime;
  return type.name().toStdString();
}

QString tooLargeToSendText(const QString& fileName) {
  return QStringLiteral("\u201C") + fileName + QStringLiteral("\u201D is too large to send.");
}

QStringList firstOfPick(const QStringList& picked) { return picked.mid(0, kMaxAttachmentsPerPick); }

std::optional<QByteArray> photoJpeg(QIODevice& device) {
  // The picture is told by its first bytes, as a picture from others is: an SVG could draw local
  // files into the photo sent, and a JPEG of thousands of scans costs a pass over it for each.
  QByteArray data;
  for (;;) {
    const QByteArray chunk = device.read(kPhotoReadChunk);
    if (chunk.isEmpty()) break;
    data += chunk;
    if (data.size() > kMaxImportedFileBytes) return std::nullopt;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                            static_cast<std::size_t>(data.size()));
  const std::optional<model::PictureFormat> format = model::decodablePictureFormat(bytes);
  if (!format) return std::nullopt;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, model::pictureReaderName(*format));
  reader.setAutoDetectImageFormat(false);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty()) return std::nullopt;
  const QSize target = scaledPhotoSize(full);
  if (target != full) reader.setScaledSize(target);
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return look::jpegData(image, target.width(), target.height());
}

model::Payload fileMessage(model::FileRef file, const std::optional<std::string>& threadRoot) {
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::string();
  payload.files = std::vector<model::FileRef>{std::move(file)};
  if (threadRoot) payload.threadRoot = *threadRoot;
  return payload;
}

model::Payload gifMessage(model::GifRef gif, const std::optional<model::Line>& replying,
                          const std::optional<std::string>& threadRoot) {
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::string();
  if (replying) payload.replyTo = replying->msgId;
  if (threadRoot) payload.threadRoot = *threadRoot;
  payload.gif = std::move(gif);
  return payload;
}

PickedFileAccess PickedFileAccess::local() { return {localPickedFileSize, readLocalPickedFile, localPhotoJpeg}; }

async::Task<void> sendPickedFiles(std::shared_ptr<ComposerModel> model, PickedFileAccess files, async::Executor* pool,
                                  std::string room, std::optional<std::string> threadRoot, QStringList paths) {
  // A named list: GCC 12 destroys a temporary range of a coroutine's loop twice.
  const QStringList picked = firstOfPick(paths);
  for (const QString& path : picked) {
    const QString name = QFileInfo(path).fileName();
    const std::optional<std::int64_t> size = files.size(path);
    if (!size) {
      qCWarning(lcDesktop) << "a picked file is not a readable file: skipped";
      continue;
    }
    if (*size > kMaxImportedFileBytes) {
      model->showFailure(model::Failure{model::Failure::Kind::local, tooLargeToSendText(name).toStdString(), {}, {}});
      continue;
    }
    if (model->facts().myUserId().empty()) continue;
    // A named function, not a lambda in the awaiting expression: GCC 12 would destroy it twice.
    std::function<std::optional<QByteArray>()> readFile = [read = files.read, path] { return read(path); };
    const std::optional<QByteArray> data = co_await model::onPool(pool, std::move(readFile));
    if (!data) {
      qCWarning(lcDesktop) << "reading a picked file failed: skipped";
      continue;
    }

    bridge::Bytes bytes = attachmentBytes(*data);
    std::string fileName = name.toStdString();
    std::string mime = attachmentMimeType(name);
    const model::Outcome<std::string> text =
        co_await model->uploadFile(room, std::move(bytes), std::move(fileName), std::move(mime));
    model::Outcome<model::FileRef> uploaded = std::unexpected(model::Failure::cancelled());
    if (!text) {
      uploaded = std::unexpected(text.error());
    } else if (model::Decoded<model::FileRef> decoded = model::decodeFileRef(*text)) {
      uploaded = std::move(*decoded);
    } else {
      uploaded = std::unexpected(
          model::Failure::of(std::make_exception_ptr(kit::APIError::decoding(decoded.error().message))));
    }
    if (!uploaded) {
      // Cancelled: the session ended, and the rest would end the same way; nothing is shown.
      if (!uploaded.error().shown()) co_return;
      logFailure("uploading a file", uploaded.error());
      model->showFailure(uploaded.error());
      continue;
    }
    model::Payload message = fileMessage(std::move(*uploaded), threadRoot);
    const model::Done sent = co_await model->send(room, std::move(message));
    if (!sent) model->showFailure(sent.error());
  }
}

async::Task<std::vector<bridge::Bytes>> convertPickedPhotos(PickedFileAccess files, async::Executor* pool,
                                                            QStringList paths) {
  std::vector<bridge::Bytes> photos;
  const QStringList picked = firstOfPick(paths);
  for (const QString& path : picked) {
    std::function<std::optional<QByteArray>()> convert = [photo = files.photo, path] { return photo(path); };
    const std::optional<QByteArray> jpeg = co_await model::onPool(pool, std::move(convert));
    if (jpeg && !jpeg->isEmpty()) {
      photos.push_back(attachmentBytes(*jpeg));
    } else {
      qCWarning(lcDesktop) << "reading a picked photo failed: skipped";
    }
  }
  co_return photos;
}

}  // namespace corvane::app::desktop
