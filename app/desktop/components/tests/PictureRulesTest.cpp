/*
 * Checks the arithmetic that sizes GIFs and thumbnails, with no widgets involved. Sides come from
 * outside and may be zero, negative or huge, so beside the ordinary cases the tables hold such
 * values and expect finite, bounded results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/desktop/components/PictureRules.h"

namespace corvane::app::desktop {
namespace {

model::GifRef sizedGif(std::int64_t width, std::int64_t height, std::optional<std::string> title = std::nullopt) {
  return {"g", "https://gifs.example/g.gif", width, height, std::move(title)};
}

TEST(PictureRules, GifViewSizes) {
  struct Case {
    std::int64_t width, height;
    double maxWidth;
    double w, h;
  };
  // A GIF shrinks to the offered width but never grows: 498 × 280 in 320 is scaled by 320/498, in
  // 600 it stays as it is. Clamping comes before scaling, so a width of 2^40 counts as 4096 and
  // the height is 320 × 100 / 4096, about 7.8.
  const Case cases[] = {
      {498, 280, 320, 320, 320.0 * 280 / 498},  // 179.9
      {498, 280, 600, 498, 280},
      {0, 280, 320, 0, 0},  // no division by zero
      {0, 0, 320, 0, 0},
      {1, std::int64_t{1} << 31, 320, 1, 4096},  // sides clamped into 0…4096
      {-5, 10, 320, 0, 0},
      {std::int64_t{1} << 40, 100, 320, 320, 320.0 * 100 / 4096},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    const PictureSize size = gifViewSize(sizedGif(c.width, c.height), c.maxWidth);
    EXPECT_DOUBLE_EQ(size.width, c.w) << "case " << index;
    EXPECT_DOUBLE_EQ(size.height, c.h) << "case " << index;
  }
  EXPECT_NEAR(gifViewSize(sizedGif(498, 280), 320).height, 179.9, 0.05);
}

TEST(PictureRules, GifColumnsBalanceByHeight) {
  // Each GIF adds height / width to the shorter column, left on a tie. The heights are 1, 2, 0.5
  // and 1: left gets 1, right 2, then left grows to 1.5 and, still shorter, to 2.5.
  const std::vector<model::GifRef> four{sizedGif(100, 100), sizedGif(100, 200), sizedGif(200, 100), sizedGif(100, 100)};
  GifColumns columns = gifColumns(four);
  EXPECT_EQ(columns.left, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(columns.right, (std::vector<std::size_t>{1}));
  EXPECT_DOUBLE_EQ(columns.leftHeight, 2.5);
  EXPECT_DOUBLE_EQ(columns.rightHeight, 2);

  const std::vector<model::GifRef> zero{sizedGif(0, 0), sizedGif(100, 100)};
  columns = gifColumns(zero);
  EXPECT_DOUBLE_EQ(columns.leftHeight, 1);  // 0 × 0 adds 1
  EXPECT_EQ(columns.right, (std::vector<std::size_t>{1}));

  // Hostile sides stay bounded: at most 4096 per GIF.
  const std::vector<model::GifRef> hostile{sizedGif(1, std::int64_t{1} << 31), sizedGif(-5, 10),
                                           sizedGif(INT64_MIN, INT64_MAX)};
  columns = gifColumns(hostile);
  EXPECT_DOUBLE_EQ(columns.leftHeight, 4096);
  // The second GIF's width of −5 counts as 1, giving 10 / 1; at 10 the right column is still the
  // shorter, so it takes the third, 4096 / 1.
  EXPECT_DOUBLE_EQ(columns.rightHeight, 10 + 4096);
  EXPECT_TRUE(std::isfinite(gifCellAspect(sizedGif(INT64_MAX, 0))));
  // The aspect is width over height, with a height of 0 counted as 1.
  EXPECT_DOUBLE_EQ(gifCellAspect(sizedGif(INT64_MAX, 0)), 4096);
  EXPECT_DOUBLE_EQ(gifCellAspect(sizedGif(498, 280)), 498.0 / 280);
}

TEST(PictureRules, GifNamesAndThumbnailFit) {
  EXPECT_EQ(gifAccessibleName(sizedGif(1, 1)), "GIF");
  EXPECT_EQ(gifAccessibleName(sizedGif(1, 1, "Cat")), "Cat");

  struct Case {
    double w, h, offeredW, offeredH;
    PictureSize fitted;
  };
  // The box is 240 × 300, or less if less is offered, and the tighter side decides: 100 × 400
  // could grow 2.4 times in width but only 0.75 in height, so it becomes 75 × 300.
  const Case cases[] = {
      {1000, 1, 500, 500, {240, 0.24}},  // ratio 1000 : 1 kept
      {100, 100, 500, 500, {240, 240}},  // small images grow to the box
      {100, 400, 500, 500, {75, 300}},
      {400, 300, 120, 500, {120, 90}},   // the offered space is smaller
      {50, 0.5, 500, 500, {240, 4.8}},   // a height of 1 or less counts as 1
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    const PictureSize fitted = thumbFittedSize(c.w, c.h, c.offeredW, c.offeredH);
    EXPECT_NEAR(fitted.width, c.fitted.width, 1e-9) << "case " << index;
    EXPECT_NEAR(fitted.height, c.fitted.height, 1e-9) << "case " << index;
  }
  EXPECT_EQ(kThumbPlaceholder, (PictureSize{200, 150}));
}

}  // namespace
}  // namespace corvane::app::desktop
