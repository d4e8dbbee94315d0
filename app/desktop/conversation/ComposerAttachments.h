#pragma once
// What the composer's attach menu, emoji and GIF buttons send: photos read scaled down and encoded
// as JPEG, files uploaded one message each (the size asked before anything is read), GIF messages.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/desktop/conversation/ComposerModel.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/Line.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/Payload.h"

class QIODevice;

namespace corvane::app::desktop {

// Only the first this many photos or files of one pick count.
inline constexpr qsizetype kMaxAttachmentsPerPick = 10;
// A photo's longer side is scaled down to this.
inline constexpr int kMaxPhotoSide = 2048;
// Files above this are never read: a whole-file read could exhaust memory.
inline constexpr std::int64_t kMaxImportedFileBytes = 100'000'000;

// The photo's size with its longer side at most kMaxPhotoSide, aspect kept, cut toward zero.
QSize scaledPhotoSize(QSize size);
// The MIME type the file name's extension stands for; "application/octet-stream" when none.
std::string attachmentMimeType(const QString& fileName);
// "“<name>” is too large to send."
QString tooLargeToSendText(const QString& fileName);
// The first kMaxAttachmentsPerPick of a pick.
QStringList firstOfPick(const QStringList& picked);

// The picture read from the device at its scaled size and encoded as JPEG; none when it is no PNG,
// JPEG or GIF (told by its first bytes), a JPEG of more than model::kMaxJpegScans scans, larger
// than kMaxImportedFileBytes, unreadable, or its size cannot be known before reading.
std::optional<QByteArray> photoJpeg(QIODevice& device);

// A file message: empty text, just the file, and the thread when there is one.
model::Payload fileMessage(model::FileRef file, const std::optional<std::string>& threadRoot);
// A GIF message: empty text, the reply and the thread when there are, and the GIF.
model::Payload gifMessage(model::GifRef gif, const std::optional<model::Line>& replying,
                          const std::optional<std::string>& threadRoot);

// How picked files are reached: their size first, then their bytes; photos as JPEG.
struct PickedFileAccess {
  std::function<std::optional<std::int64_t>(const QString& path)> size;
  std::function<std::optional<QByteArray>(const QString& path)> read;
  std::function<std::optional<QByteArray>(const QString& path)> photo;

  // Files of the local file system.
  static PickedFileAccess local();
};

// Sends each of the first kMaxAttachmentsPerPick files as a message of its own, in order. A file
// above kMaxImportedFileBytes shows "“<name>” is too large to send." and is not read; an unreadable
// file, and every file without a session, is skipped; an upload or decoding failure shows its
// sentence. Reads run on `pool`.
async::Task<void> sendPickedFiles(std::shared_ptr<ComposerModel> model, PickedFileAccess files, async::Executor* pool,
                                  std::string room, std::optional<std::string> threadRoot, QStringList paths);

// The JPEGs of the first kMaxAttachmentsPerPick photos that convert, in order; conversions run on `pool`.
async::Task<std::vector<bridge::Bytes>> convertPickedPhotos(PickedFileAccess files, async::Executor* pool,
                                                            QStringList paths);

}  // namespace corvane::app::desktop
