#include "app/model/values/PictureFormat.h"

#include <algorithm>
#include <array>

namespace corvane::app::model {

namespace {

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& signature) {
  return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 6> kGif87Signature = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<std::uint8_t, 6> kGif89Signature = {'G', 'I', 'F', '8', '9', 'a'};

constexpr std::uint8_t kMarkerStartOfScan = 0xDA;
constexpr std::uint8_t kMarkerEndOfImage = 0xD9;

// Markers that stand alone, without a length: TEM and the restart markers RST0–RST7.
bool isStandaloneMarker(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The offset after the entropy-coded data that starts at `at`: the next 0xFF that is a marker
// (neither a stuffed 0x00 nor a restart marker, which belong to the scan).
std::size_t afterEntropyCodedData(std::span<const std::uint8_t> bytes, std::size_t at) {
  while (at + 1 < bytes.size()) {
    if (bytes[at] == 0xFF) {
      const std::uint8_t next = bytes[at + 1];
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at;
    }
    ++at;
  }
  return bytes.size();
}

}  // namespace

std::optional<PictureFormat> decodablePictureFormat(std::span<const std::uint8_t> bytes) {
  const std::optional<PictureFormat> format = sniffPictureFormat(bytes);
  if (format != PictureFormat::jpeg) return format;
  // A progressive JPEG costs a pass over the whole picture per scan.
  const std::optional<std::size_t> scans = jpegScanCount(bytes);
  if (!scans || *scans > kMaxJpegScans) return std::nullopt;
  return format;
}

const char* pictureReaderName(PictureFormat format) {
  switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::jpeg: return "jpeg";
    case PictureFormat::gif: return "gif";
  }
  return "";
}

std::optional<PictureFormat> sniffPictureFormat(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, kPngSignature)) return PictureFormat::png;
  if (startsWith(bytes, kJpegSignature)) return PictureFormat::jpeg;
  if (startsWith(bytes, kGif87Signature) || startsWith(bytes, kGif89Signature)) return PictureFormat::gif;
  return std::nullopt;
}

std::optional<std::size_t> jpegScanCount(std::span<const std::uint8_t> bytes, std::size_t stopAfter) {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::size_t scans = 0;
  std::size_t at = 2;
  while (at < bytes.size() && scans <= stopAfter) {
    if (bytes[at] != 0xFF) break;  // a segment must start with a marker
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;  // fill bytes before the marker
    if (at >= bytes.size()) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == kMarkerEndOfImage) break;
    if (isStandaloneMarker(marker)) continue;
    if (bytes.size() - at < 2) break;
    const std::size_t length = (static_cast<std::size_t>(bytes[at]) << 8) | bytes[at + 1];
    // The length counts its own two bytes; a segment that runs past the end breaks the walk.
    if (length < 2 || length > bytes.size() - at) break;
    at += length;
    if (marker == kMarkerStartOfScan) {
      ++scans;
      at = afterEntropyCodedData(bytes, at);
    }
  }
  if (scans == 0) return std::nullopt;
  return scans;
}

}  // namespace corvane::app::model
