#pragma once
// The photo cropper's arithmetic: a square of side min(W, H) − 40 over the photo, the photo moved
// and zoomed (1…5) so that it always covers the square, and the visible square in image points.
#include <optional>

namespace corvane::app::desktop {

struct CropVector {
  double x = 0;
  double y = 0;
  bool operator==(const CropVector&) const = default;
};

struct CropRect {
  double x = 0;
  double y = 0;
  double side = 0;
  bool operator==(const CropRect&) const = default;
};

// Sizes derived from the area and the image; `usable` is false when the square has no positive
// side or the image a zero side: then nothing moves and nothing is cropped.
struct CropGeometry {
  double side = 0;
  double base = 0;   // the factor at which the image's shorter side fills the square
  double baseW = 0;  // the image's displayed size at zoom 1
  double baseH = 0;
  bool usable = false;
};
CropGeometry cropGeometry(double areaWidth, double areaHeight, double imageWidth, double imageHeight);

inline constexpr double kCropMinScale = 1;
inline constexpr double kCropMaxScale = 5;
inline constexpr double kCropDragThreshold = 10;

// The zoom and the displacement of the image's centre from the square's centre, with the values at
// the end of the last gesture that the next one works from.
struct CropState {
  double scale = 1;
  double lastScale = 1;
  CropVector offset{};
  CropVector lastOffset{};
  bool operator==(const CropState&) const = default;
};

// The displacement brought into ±max((baseW × scale − side) / 2, 0) and likewise vertically.
CropVector clampCropOffset(const CropGeometry& geometry, double scale, CropVector offset);

void cropDragChanged(CropState& state, const CropGeometry& geometry, CropVector translation);
void cropDragEnded(CropState& state);
// A pinch of magnification `m` relative to the last gesture's zoom.
void cropPinchChanged(CropState& state, const CropGeometry& geometry, double magnification);
void cropPinchEnded(CropState& state);
// The slider (and one step of the wheel): sets the zoom, clamped, and saves both values.
void cropSetScale(CropState& state, const CropGeometry& geometry, double scale);

// The visible square in image points, origin at the image's top-left corner; none when the geometry
// is not usable.
std::optional<CropRect> cropVisibleRect(const CropGeometry& geometry, const CropState& state, double imageWidth);

}  // namespace corvane::app::desktop
