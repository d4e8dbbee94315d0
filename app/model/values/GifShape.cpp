#include "app/model/values/GifShape.h"

#include <algorithm>

#include "app/model/values/PictureFormat.h"

namespace corvane::app::model {

namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kScreenDescriptorSize = 7;
constexpr std::size_t kImageDescriptorSize = 9;

int littleEndian16(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

// The size of a colour table that `flags` announces (bit 7 set), else 0.
std::size_t colourTableSize(std::uint8_t flags) {
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
}

// The offset after the data sub-blocks that start at `at` (ended by a block of size 0); none when
// they run past the end.
std::optional<std::size_t> afterSubBlocks(std::span<const std::uint8_t> bytes, std::size_t at) {
  while (at < bytes.size()) {
    const std::size_t size = bytes[at++];
    if (size == 0) return at;
    if (size > bytes.size() - at) return std::nullopt;
    at += size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<GifShape> readGifShape(std::span<const std::uint8_t> bytes) {
  if (sniffPictureFormat(bytes) != PictureFormat::gif || bytes.size() < kHeaderSize + kScreenDescriptorSize) {
    return std::nullopt;
  }
  GifShape shape;
  shape.width = littleEndian16(bytes, kHeaderSize);
  shape.height = littleEndian16(bytes, kHeaderSize + 2);
  std::size_t at = kHeaderSize + kScreenDescriptorSize;
  const std::size_t globalTable = colourTableSize(bytes[kHeaderSize + 4]);
  if (globalTable > bytes.size() - at) return std::nullopt;
  at += globalTable;
  // Every step moves forward by at least one byte, so the walk is linear in the bytes; it stops
  // as soon as the frames are too many to play.
  while (at < bytes.size() && shape.frames <= kMaxGifFrames) {
    const std::uint8_t block = bytes[at++];
    if (block == kTrailer) break;
    if (block == kExtensionIntroducer) {
      if (at >= bytes.size()) break;
      const std::optional<std::size_t> after = afterSubBlocks(bytes, at + 1);  // after the label
      if (!after) break;
      at = *after;
    } else if (block == kImageSeparator) {
      if (bytes.size() - at < kImageDescriptorSize) break;
      const int right = littleEndian16(bytes, at) + littleEndian16(bytes, at + 4);
      const int bottom = littleEndian16(bytes, at + 2) + littleEndian16(bytes, at + 6);
      const std::size_t localTable = colourTableSize(bytes[at + 8]);
      at += kImageDescriptorSize;
      if (localTable > bytes.size() - at) break;
      at += localTable;
      if (at >= bytes.size()) break;
      const std::optional<std::size_t> after = afterSubBlocks(bytes, at + 1);  // after the LZW code size
      ++shape.frames;
      shape.widestFrameRight = std::max(shape.widestFrameRight, right);
      shape.lowestFrameBottom = std::max(shape.lowestFrameBottom, bottom);
      if (!after) break;
      at = *after;
    } else {
      break;
    }
  }
  if (shape.frames == 0) return std::nullopt;
  return shape;
}

GifPlayback gifPlayback(std::span<const std::uint8_t> bytes) {
  const std::optional<GifShape> shape = readGifShape(bytes);
  if (!shape) return GifPlayback::refuse;
  const int widest = std::max(shape->width, shape->widestFrameRight);
  const int tallest = std::max(shape->height, shape->lowestFrameBottom);
  if (widest > kMaxGifSide || tallest > kMaxGifSide) return GifPlayback::refuse;
  return shape->frames > kMaxGifFrames ? GifPlayback::firstFrameOnly : GifPlayback::play;
}

std::chrono::milliseconds playedGifDelay(int askedMilliseconds) {
  return std::max(std::chrono::milliseconds(askedMilliseconds), kMinGifFrameDelay);
}

}  // namespace corvane::app::model
