#include "app/model/PictureReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "app/model/PoolWork.h"
#include "app/model/values/PictureFormat.h"

namespace corvane::app::model {

namespace {

// What a picture's pixels may take, at four bytes a pixel (the common formats' largest).
constexpr std::uint64_t kMaxPictureAllocation = 64ULL * 1024 * 1024;

std::uint64_t picturePixelBytes(const QSize& size) {
  return static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4;
}

// The size within kMaxPictureSide a side, keeping the proportions.
QSize boundedPictureSize(const QSize& size) {
  const int longest = std::max(size.width(), size.height());
  if (longest <= kMaxPictureSide) return size;
  const auto scaled = [longest](int side) {
    const auto value = static_cast<std::int64_t>(side) * kMaxPictureSide / longest;
    return static_cast<int>(std::max<std::int64_t>(value, 1));
  };
  return {scaled(size.width()), scaled(size.height())};
}

// The size read: within the side limit, and brought down to `box` when one is given.
QSize readSize(const QSize& size, QSize box, PictureFit fit) {
  const QSize bounded = boundedPictureSize(size);
  if (!box.isValid() || box.isEmpty()) return bounded;
  const QSize boxed =
      bounded.scaled(box, fit == PictureFit::inside ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  if (boxed.width() >= bounded.width() || boxed.height() >= bounded.height()) return bounded;
  return boxed.expandedTo(QSize(1, 1));
}

}  // namespace

QSize pixelsOf(QSize points, double devicePixelRatio) {
  const double ratio = std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 1.0, 8.0) : 1.0;
  return {static_cast<int>(std::ceil(points.width() * ratio)), static_cast<int>(std::ceil(points.height() * ratio))};
}

std::optional<QImage> readPicture(const kit::Bytes& bytes, QSize box, PictureFit fit) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) {
    return std::nullopt;
  }
  const std::optional<PictureFormat> format = decodablePictureFormat(bytes);
  if (!format) return std::nullopt;
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer, pictureReaderName(*format));
  // Only the sniffed format's reader: never another one that the bytes might also please.
  reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  // Most readers decode the whole picture before they scale it: its full size is what they hold.
  if (picturePixelBytes(size) > kMaxPictureAllocation) return std::nullopt;
  const QSize target = readSize(size, box, fit);
  if (target != size) reader.setScaledSize(target);
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  if (picture.width() > target.width() || picture.height() > target.height()) {
    picture = picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return picture;
}

async::Task<std::optional<QImage>> readPictureOn(async::Executor* pool, kit::Bytes bytes, QSize box, PictureFit fit) {
  std::function<std::optional<QImage>()> read = [bytes = std::move(bytes), box, fit] {
    return readPicture(bytes, box, fit);
  };
  co_return co_await onPool<std::optional<QImage>>(pool, std::move(read));
}

}  // namespace corvane::app::model
