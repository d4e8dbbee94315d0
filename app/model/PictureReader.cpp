#include "app/model/PictureReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <limits>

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

}  // namespace

std::optional<QImage> readPicture(const kit::Bytes& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) {
    return std::nullopt;
  }
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  // Most readers decode the whole picture before they scale it: its full size is what they hold.
  if (picturePixelBytes(size) > kMaxPictureAllocation) return std::nullopt;
  const QSize bounded = boundedPictureSize(size);
  if (bounded != size) reader.setScaledSize(bounded);
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  if (picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide) {
    picture = picture.scaled(bounded, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return picture;
}

}  // namespace corvane::app::model
