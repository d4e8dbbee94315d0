// A GIF's canvas and frames read from its blocks, what is played of it, and the least delay.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/model/testing/picture_bytes.h"
#include "app/model/values/GifShape.h"

namespace corvane::app::model {
namespace {

using testing::gifPicture;

std::span<const std::uint8_t> viewOf(const QByteArray& data) {
  return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

TEST(GifShapeReading, CanvasAndFramesComeFromTheBlocks) {
  const QByteArray gif = gifPicture(12, 7, 3);
  const std::optional<GifShape> shape = readGifShape(viewOf(gif));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 12);
  EXPECT_EQ(shape->height, 7);
  EXPECT_EQ(shape->frames, 3u);
  EXPECT_EQ(shape->widestFrameRight, 12);
  EXPECT_EQ(shape->lowestFrameBottom, 7);

  // Counting stops one frame beyond what is played.
  EXPECT_EQ(readGifShape(viewOf(gifPicture(2, 2, 2000, 2, 1)))->frames, kMaxGifFrames + 1);

  // A cut after the first frame keeps what was read; a cut before it, or no GIF, gives none.
  EXPECT_EQ(readGifShape(viewOf(gif.left(gif.size() - 80)))->frames, 2u);
  EXPECT_FALSE(readGifShape(viewOf(gif.left(30))));
  EXPECT_FALSE(readGifShape(viewOf(QByteArray("GIF89a"))));
  EXPECT_FALSE(readGifShape(viewOf(testing::svgPicture())));
}

TEST(GifShapeReading, WhatIsPlayed) {
  QByteArray frameBeyondCanvas = gifPicture(16, 16, 1);
  // The frame's width (after the 0x2C separator and its left, top) grows to 2000.
  const qsizetype frame = frameBeyondCanvas.indexOf('\x2C', 13 + 6 + 19);
  ASSERT_GT(frame, 0);
  frameBeyondCanvas[frame + 5] = static_cast<char>(2000 & 0xFF);
  frameBeyondCanvas[frame + 6] = static_cast<char>(2000 >> 8);
  struct PlayCase {
    const char* name;
    QByteArray bytes;
    GifPlayback playback;
  };
  const std::vector<PlayCase> cases = {
      {"small", gifPicture(40, 30, 4), GifPlayback::play},
      {"largest canvas", gifPicture(kMaxGifSide, kMaxGifSide, 2, 2, 1), GifPlayback::play},
      {"wider canvas", gifPicture(kMaxGifSide + 1, 10, 2, 2, 1), GifPlayback::refuse},
      {"huge canvas of 2000 frames", gifPicture(5000, 5000, 2000, 2, 1), GifPlayback::refuse},
      {"a frame beyond its canvas", frameBeyondCanvas, GifPlayback::refuse},
      {"500 frames", gifPicture(4, 4, 500, 2, 1), GifPlayback::play},
      {"501 frames", gifPicture(4, 4, 501, 2, 1), GifPlayback::firstFrameOnly},
      {"no gif", testing::pngPicture(4, 4), GifPlayback::refuse},
  };
  for (const PlayCase& item : cases) EXPECT_EQ(gifPlayback(viewOf(item.bytes)), item.playback) << item.name;
}

TEST(GifShapeReading, DelaysAreAtLeastTheLeast) {
  EXPECT_EQ(playedGifDelay(0), kMinGifFrameDelay);
  EXPECT_EQ(playedGifDelay(-5), kMinGifFrameDelay);
  EXPECT_EQ(playedGifDelay(10), kMinGifFrameDelay);
  EXPECT_EQ(playedGifDelay(20), std::chrono::milliseconds(20));
  EXPECT_EQ(playedGifDelay(70), std::chrono::milliseconds(70));
}

}  // namespace
}  // namespace corvane::app::model
