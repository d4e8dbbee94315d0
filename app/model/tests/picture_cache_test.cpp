// The picture caches: bounded by their pixels' bytes, least recently used out first, refusals
// remembered.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "app/model/PictureCache.h"

namespace corvane::app::model {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A picture of `mebibytes` MiB of pixels (1024 × 256 × 4 bytes a MiB).
QImage pictureOf(int mebibytes) {
  QImage picture(1024, 256 * mebibytes, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  return picture;
}

TEST(PictureCaching, TheSharesAddUpToTheWholeBudget) {
  EXPECT_EQ(kAttachmentPictureBytes + kAvatarPictureBytes, kPictureCachesBytes);
  EXPECT_EQ(kPictureCachesBytes, 64 * kMiB);
}

TEST(PictureCaching, FillingPastTheBudgetLetsTheLeastRecentlyUsedGo) {
  PictureCache<std::string> cache(kAttachmentPictureBytes);
  for (int index = 0; index < 16; ++index) cache.insert("p" + std::to_string(index), pictureOf(4));
  // 16 pictures of 4 MiB are 64 MiB: only the last that fit in 48 MiB stay.
  EXPECT_LE(cache.bytes(), kAttachmentPictureBytes);
  EXPECT_EQ(cache.size(), 11u);
  EXPECT_FALSE(cache.contains("p4"));
  EXPECT_TRUE(cache.contains("p5"));

  // A use makes a picture the most recent: the next one in pushes out the one after it.
  ASSERT_NE(cache.find("p5"), nullptr);
  cache.insert("new", pictureOf(4));
  EXPECT_TRUE(cache.contains("p5"));
  EXPECT_FALSE(cache.contains("p6"));
  EXPECT_LE(cache.bytes(), kAttachmentPictureBytes);

  // Replacing a key counts its new picture only.
  const std::size_t before = cache.bytes();
  cache.insert("p5", pictureOf(1));
  EXPECT_EQ(cache.bytes(), before - 3 * kMiB);

  // A picture beyond the whole budget is not kept and pushes nothing out.
  const std::size_t kept = cache.size();
  cache.insert("huge", pictureOf(49));
  EXPECT_FALSE(cache.contains("huge"));
  EXPECT_EQ(cache.size(), kept);

  cache.clear();
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_TRUE(cache.empty());
}

TEST(PictureCaching, ARefusalIsRememberedForLittle) {
  PictureCache<std::string> cache(kAvatarPictureBytes);
  EXPECT_EQ(cache.find("u:1"), nullptr);
  cache.insert("u:1", std::nullopt);
  const std::optional<QImage>* refused = cache.find("u:1");
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(cache.bytes(), kRefusedPictureBytes);
  cache.erase("u:1");
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
}  // namespace corvane::app::model
