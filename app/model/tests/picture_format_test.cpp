// Telling a picture's format by its first bytes, and counting a JPEG's scans along its segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/values/PictureFormat.h"

namespace corvane::app::model {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// A segment: its marker, then its two length bytes (counting themselves) and `body` bytes.
void appendSegment(Bytes& out, std::uint8_t marker, std::size_t body) {
  append(out, {0xFF, marker, static_cast<std::uint8_t>((body + 2) >> 8), static_cast<std::uint8_t>(body + 2)});
  out.insert(out.end(), body, 0x11);
}

// A JPEG's structure: SOI, a table, then `scans` scans, each with coded data holding a stuffed
// 0xFF00 and a restart marker, then EOI.
Bytes jpegOfScans(int scans) {
  Bytes out = {0xFF, 0xD8};
  appendSegment(out, 0xDB, 67);  // a quantisation table
  appendSegment(out, 0xC2, 9);   // progressive frame header
  for (int scan = 0; scan < scans; ++scan) {
    appendSegment(out, 0xDA, 8);
    append(out, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56});
  }
  append(out, {0xFF, 0xD9});
  return out;
}

TEST(PictureFormatSniffing, OnlyTheSignaturesOfPngJpegAndGifCount) {
  struct SniffCase {
    const char* name;
    Bytes bytes;
    std::optional<PictureFormat> format;
  };
  const std::vector<SniffCase> cases = {
      {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, PictureFormat::png},
      {"png cut short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, std::nullopt},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::jpeg},
      {"jpeg without a marker", {0xFF, 0xD8, 0x00}, std::nullopt},
      {"gif87a", bytesOf("GIF87a..."), PictureFormat::gif},
      {"gif89a", bytesOf("GIF89a"), PictureFormat::gif},
      {"gif of another version", bytesOf("GIF90a"), std::nullopt},
      {"svg", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::nullopt},
      {"xml svg", bytesOf("<?xml version=\"1.0\"?><svg/>"), std::nullopt},
      {"webp", bytesOf("RIFF\x10\0\0\0WEBPVP8 "), std::nullopt},
      {"bmp", bytesOf("BM6\0\0\0"), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const SniffCase& item : cases) EXPECT_EQ(sniffPictureFormat(item.bytes), item.format) << item.name;
}

TEST(JpegScanCounting, ScansAreCountedAlongTheSegmentsUpToOneBeyondTheLimit) {
  EXPECT_EQ(jpegScanCount(jpegOfScans(1)), 1u);
  EXPECT_EQ(jpegScanCount(jpegOfScans(3)), 3u);
  EXPECT_EQ(jpegScanCount(jpegOfScans(100)), 100u);
  EXPECT_EQ(jpegScanCount(jpegOfScans(101)), 101u);
  // The walk stops once the count is beyond the limit.
  EXPECT_EQ(jpegScanCount(jpegOfScans(5000)), kMaxJpegScans + 1);
  EXPECT_EQ(jpegScanCount(jpegOfScans(5), 2), 3u);

  // A 0xFFDA inside a segment's body is no scan.
  Bytes hidden = {0xFF, 0xD8};
  append(hidden, {0xFF, 0xE1, 0x00, 0x08, 0xFF, 0xDA, 0xFF, 0xDA, 0xFF, 0xDA});
  const Bytes oneScan = jpegOfScans(1);
  hidden.insert(hidden.end(), oneScan.begin() + 2, oneScan.end());
  EXPECT_EQ(jpegScanCount(hidden), 1u);
}

TEST(JpegScanCounting, ABrokenStructureEndsTheWalkWithinTheBytes) {
  EXPECT_FALSE(jpegScanCount({}));
  EXPECT_FALSE(jpegScanCount(Bytes{0xFF, 0xD8}));
  EXPECT_FALSE(jpegScanCount(Bytes{0x89, 'P', 'N', 'G'}));
  // A length past the end, a length below its own two bytes, a length cut in half, no marker.
  EXPECT_FALSE(jpegScanCount(Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0x00}));
  EXPECT_FALSE(jpegScanCount(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x01, 0xFF, 0xDA}));
  EXPECT_FALSE(jpegScanCount(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00}));
  EXPECT_FALSE(jpegScanCount(Bytes{0xFF, 0xD8, 0x12, 0xFF, 0xDA, 0x00, 0x02}));
  // A scan whose header runs past the end is not counted; one before it is.
  Bytes cut = jpegOfScans(2);
  cut.resize(cut.size() - 12);
  EXPECT_EQ(jpegScanCount(cut), 1u);
  // Fill bytes before a marker and a last scan without EOI are read.
  Bytes filled = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
  append(filled, {0xDA, 0x00, 0x02, 0x01, 0x02});
  EXPECT_EQ(jpegScanCount(filled), 1u);
}

}  // namespace
}  // namespace corvane::app::model
