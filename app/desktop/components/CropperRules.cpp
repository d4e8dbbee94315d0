/*
 * Turns area and image sizes into a CropGeometry and applies drags, pinches and slider moves to a
 * CropState within its limits. A drag or pinch passes its running total, so each change starts
 * from lastOffset or lastScale, and the matching Ended call must save the result before the next
 * gesture begins.
 */
#include "app/desktop/components/CropperRules.h"

#include <algorithm>
#include <cmath>

namespace corvane::app::desktop {

CropGeometry cropGeometry(double areaWidth, double areaHeight, double imageWidth, double imageHeight) {
  CropGeometry geometry;
  geometry.side = std::min(areaWidth, areaHeight) - 40;
  const double shorter = std::min(imageWidth, imageHeight);
  // Written as !(x > 0) so that NaN is refused too. A 3000 × 2000 image in a 520 × 400 area
  // passes, with side 360 and base 0.18.
  if (!(geometry.side > 0) || !(shorter > 0) || !std::isfinite(imageWidth) || !std::isfinite(imageHeight)) {
    return geometry;
  }
  geometry.base = geometry.side / shorter;
  geometry.baseW = imageWidth * geometry.base;
  geometry.baseH = imageHeight * geometry.base;
  geometry.usable = true;
  return geometry;
}

CropVector clampCropOffset(const CropGeometry& geometry, double scale, CropVector offset) {
  if (!geometry.usable) return {};
  // That image at zoom 1 is 540 × 360, so it may move ±90 across and 0 down. The 0.0 keeps
  // std::clamp's bounds in order should rounding make the difference negative.
  const double limitX = std::max((geometry.baseW * scale - geometry.side) / 2, 0.0);
  const double limitY = std::max((geometry.baseH * scale - geometry.side) / 2, 0.0);
  return {std::clamp(offset.x, -limitX, limitX), std::clamp(offset.y, -limitY, limitY)};
}

void cropDragChanged(CropState& state, const CropGeometry& geometry, CropVector translation) {
  state.offset = clampCropOffset(geometry, state.scale,
                                 {state.lastOffset.x + translation.x, state.lastOffset.y + translation.y});
}

void cropDragEnded(CropState& state) { state.lastOffset = state.offset; }

void cropPinchChanged(CropState& state, const CropGeometry& geometry, double magnification) {
  const double wanted = state.lastScale * magnification;
  state.scale = std::isfinite(wanted) ? std::clamp(wanted, kCropMinScale, kCropMaxScale) : state.scale;
  // Zooming out narrows the limits, so the old offset may now lie outside them.
  state.offset = clampCropOffset(geometry, state.scale, state.offset);
}

void cropPinchEnded(CropState& state) {
  state.lastScale = state.scale;
  state.lastOffset = state.offset;
}

void cropSetScale(CropState& state, const CropGeometry& geometry, double scale) {
  if (!std::isfinite(scale)) return;
  state.scale = std::clamp(scale, kCropMinScale, kCropMaxScale);
  state.lastScale = state.scale;
  state.offset = clampCropOffset(geometry, state.scale, state.offset);
  state.lastOffset = state.offset;
}

std::optional<CropRect> cropVisibleRect(const CropGeometry& geometry, const CropState& state, double imageWidth) {
  if (!geometry.usable) return std::nullopt;
  const double shownW = geometry.baseW * state.scale;
  const double shownH = geometry.baseH * state.scale;
  const double f = imageWidth / shownW;
  // At zoom 1 with no offset, f is 3000 / 540, so x = f × 90 = 500, y = 0 and side = 2000.
  return CropRect{f * ((shownW - geometry.side) / 2 - state.offset.x), f * ((shownH - geometry.side) / 2 - state.offset.y),
                  geometry.side * f};
}

}  // namespace corvane::app::desktop
