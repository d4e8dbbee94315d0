#include "app/desktop/components/PhotoFile.h"

#include <QFile>
#include <QFileInfo>

#include "app/kit/http/Bytes.h"
#include "app/model/PictureReader.h"

namespace corvane::app::desktop {

std::optional<QImage> readPhotoFile(const QString& path, std::int64_t maxBytes) {
  // A pipe or a device would hold the reading thread (a FIFO until someone writes to it).
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // One byte past the bound tells a larger file without reading it whole (its size may be unknown).
  const QByteArray read = file.read(maxBytes + 1);
  if (read.size() > maxBytes) return std::nullopt;
  const kit::Bytes bytes(read.begin(), read.end());
  return model::readPicture(bytes);
}

}  // namespace corvane::app::desktop
