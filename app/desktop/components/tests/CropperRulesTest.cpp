/*
 * Runs the square cropper's arithmetic without a widget. A geometry is made from the area and the
 * image size, a CropState goes through drags, pinches and scale changes, and the offset, scale or
 * visible rectangle is compared with worked numbers. Offsets are in points of the area, the
 * visible rectangle in pixels of the image. A drag or pinch counts from what the last ended
 * gesture left, so the tests end one gesture before they start a new one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/desktop/components/CropperRules.h"

namespace corvane::app::desktop {
namespace {

// A 540 × 540 area: the square's side is 500.
constexpr double kCropArea = 540;

TEST(CropperRules, AtZoomOneOnlyTheLongerSideMoves) {
  struct Case {
    const char* what;
    double imageW, imageH;
    CropVector dragged;
  };
  const Case cases[] = {
      {"wide", 2000, 1000, {250, 0}},   // 1000 × 500 shown: ±250 sideways
      {"tall", 1000, 3000, {0, 500}},   // 500 × 1500 shown: ±500 vertically
      {"square", 800, 800, {0, 0}},
  };
  for (const Case& c : cases) {
    const CropGeometry geometry = cropGeometry(kCropArea, kCropArea, c.imageW, c.imageH);
    ASSERT_TRUE(geometry.usable) << c.what;
    CropState state;
    cropDragChanged(state, geometry, {900, 900});
    EXPECT_EQ(state.offset, c.dragged) << c.what;
    // Ending makes the reached offset the start of the next drag; -5000 is far enough to hit the
    // opposite limit from there.
    cropDragEnded(state);
    cropDragChanged(state, geometry, {-5000, -5000});
    EXPECT_EQ(state.offset, (CropVector{-c.dragged.x, -c.dragged.y})) << c.what;
  }
}

TEST(CropperRules, ZoomStaysWithinOneAndFive) {
  const CropGeometry geometry = cropGeometry(kCropArea, kCropArea, 800, 800);
  CropState state;
  cropPinchChanged(state, geometry, 9);
  EXPECT_EQ(state.scale, 5);
  cropPinchEnded(state);
  cropPinchChanged(state, geometry, 0.5);  // relative to the last gesture's 5
  EXPECT_EQ(state.scale, 2.5);
  // The pinch before was not ended, so this still multiplies 5: 0.05, held at 1.
  cropPinchChanged(state, geometry, 0.01);
  EXPECT_EQ(state.scale, 1);
  cropSetScale(state, geometry, 7);
  EXPECT_EQ(state.scale, 5);
  EXPECT_EQ(state.lastScale, 5);
  cropSetScale(state, geometry, 0);
  EXPECT_EQ(state.scale, 1);
  // NaN compares false with both bounds, so a plain clamp would let it through into the state.
  cropSetScale(state, geometry, std::nan(""));
  EXPECT_EQ(state.scale, 1);
}

TEST(CropperRules, ZoomingOutAfterADragPullsBack) {
  const CropGeometry geometry = cropGeometry(kCropArea, kCropArea, 800, 800);
  CropState state;
  cropSetScale(state, geometry, 3);  // 1500 shown: ±500
  cropDragChanged(state, geometry, {800, -800});
  cropDragEnded(state);
  EXPECT_EQ(state.offset, (CropVector{500, -500}));
  // 3 × 0.5 is 1.5, so 750 is shown over 500 and the old offset of 500 has to shrink with the
  // limit.
  cropPinchChanged(state, geometry, 0.5);  // 1.5: ±125
  EXPECT_EQ(state.offset, (CropVector{125, -125}));
  cropPinchEnded(state);
  cropSetScale(state, geometry, 1);
  EXPECT_EQ(state.offset, (CropVector{0, 0}));
  EXPECT_EQ(state.lastOffset, (CropVector{0, 0}));
}

TEST(CropperRules, UntouchedGivesTheCentredSquareOfTheShorterSide) {
  const CropGeometry wide = cropGeometry(kCropArea, 640, 3000, 2000);
  // The shorter side of the area gives a square of 500. The image is shown as 750 × 500, 4 pixels
  // to a point, so the 125 points hidden on the left are 500 pixels.
  const std::optional<CropRect> rect = cropVisibleRect(wide, {}, 3000);
  ASSERT_TRUE(rect);
  EXPECT_NEAR(rect->x, 500, 1e-9);
  EXPECT_NEAR(rect->y, 0, 1e-9);
  EXPECT_NEAR(rect->side, 2000, 1e-9);

  // Zoomed 2 and moved to the right edge: the right half of the left... the left quarter.
  CropState state;
  // At zoom 2 a point is 2 pixels and 1500 × 1000 is shown. Dragging right brings the image's left
  // edge to the square, hence x = 0, while 250 points stay hidden above, hence y = 500.
  cropSetScale(state, wide, 2);
  cropDragChanged(state, wide, {10000, 0});
  const std::optional<CropRect> moved = cropVisibleRect(wide, state, 3000);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x, 0, 1e-9);
  EXPECT_NEAR(moved->y, 500, 1e-9);
  EXPECT_NEAR(moved->side, 1000, 1e-9);
}

TEST(CropperRules, NoSquareOrAnEmptyImageCropsNothing) {
  struct Case {
    double areaW, areaH, imageW, imageH;
  };
  // The first two areas are too small to hold a square; the last two images lack a width or a
  // height, which would otherwise be divided by.
  const Case cases[] = {{40, 500, 100, 100}, {500, 30, 100, 100}, {500, 500, 0, 10}, {500, 500, 10, 0}};
  for (const Case& c : cases) {
    const CropGeometry geometry = cropGeometry(c.areaW, c.areaH, c.imageW, c.imageH);
    EXPECT_FALSE(geometry.usable);
    CropState state;
    cropDragChanged(state, geometry, {30, 30});
    EXPECT_EQ(state.offset, (CropVector{0, 0}));
    EXPECT_EQ(cropVisibleRect(geometry, state, c.imageW), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
