#pragma once
// What a picture from another person is, told by its first bytes, and how much work its JPEG
// decoding would be. Only PNG, JPEG and GIF are ever decoded; whatever a file is named or says it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane::app::model {

enum class PictureFormat { png, jpeg, gif };

// The format whose signature the bytes start with; none for any other (SVG, WebP, BMP, text…).
std::optional<PictureFormat> sniffPictureFormat(std::span<const std::uint8_t> bytes);
// The format of bytes worth decoding: a PNG, a GIF, or a JPEG of at most kMaxJpegScans scans whose
// structure reads; none for anything else.
std::optional<PictureFormat> decodablePictureFormat(std::span<const std::uint8_t> bytes);

// The image library's name of the format's reader ("png", "jpeg", "gif"), to read with it alone.
const char* pictureReaderName(PictureFormat format);

// A progressive JPEG is decoded once per scan: more scans than this are refused before decoding.
inline constexpr std::size_t kMaxJpegScans = 100;

// The start-of-scan markers of a JPEG, counted along its segment structure up to `stopAfter` + 1
// (enough to refuse); none when the structure breaks before the first scan.
std::optional<std::size_t> jpegScanCount(std::span<const std::uint8_t> bytes, std::size_t stopAfter = kMaxJpegScans);

}  // namespace corvane::app::model
