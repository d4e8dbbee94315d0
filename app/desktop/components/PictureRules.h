#pragma once
// The geometry of pictures in messages and pickers: a GIF's frame, the two balanced columns of the
// GIF picker, a thumbnail's fitted size, and the texts that announce them. Sides of a GifRef come
// from the service or from a message's sender, so they are clamped before any arithmetic.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/model/values/MessageExtras.h"

namespace corvane::app::desktop {

// The largest side of a GIF that geometry takes; larger (or negative) sides are brought into
// 0…kMaxGifSide first.
inline constexpr std::int64_t kMaxGifSide = 4096;
int clampedGifSide(std::int64_t side);

struct PictureSize {
  double width = 0;
  double height = 0;
  bool operator==(const PictureSize&) const = default;
};

// A GIF drawn at most `maxWidth` wide: w = min(maxWidth, width), h = w × height ÷ max(width, 1).
PictureSize gifViewSize(const model::GifRef& gif, double maxWidth);

// The GIF picker's columns: indices into `gifs`, in result order. Each GIF goes left while the left
// column is no taller than the right, and its column grows by max(height, 1) ÷ max(width, 1).
struct GifColumns {
  std::vector<std::size_t> left;
  std::vector<std::size_t> right;
  double leftHeight = 0;
  double rightHeight = 0;
};
GifColumns gifColumns(std::span<const model::GifRef> gifs);

// The cell's aspect ratio: width ÷ max(height, 1), from clamped sides.
double gifCellAspect(const model::GifRef& gif);

// The title, or "GIF" without one.
std::string gifAccessibleName(const model::GifRef& gif);

// An attachment image of `imageWidth` × `imageHeight` fitted, ratio kept, into the offered space
// but at most 240 wide and 300 tall; a height of 1 or less counts as 1.
inline constexpr double kThumbMaxWidth = 240;
inline constexpr double kThumbMaxHeight = 300;
inline constexpr PictureSize kThumbPlaceholder{200, 150};
PictureSize thumbFittedSize(double imageWidth, double imageHeight, double offeredWidth, double offeredHeight);

// The corner radii of the picture views.
inline constexpr double kGifViewRadius = 14;
inline constexpr double kThumbRadius = 14;
inline constexpr double kGifCellRadius = 10;

}  // namespace corvane::app::desktop
