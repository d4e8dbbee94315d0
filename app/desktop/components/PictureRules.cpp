/*
 * Works out picture sizes by plain arithmetic, without widgets. GIF sides are clamped first, and a
 * side used as a divisor is raised to at least 1, so a zero side cannot cause a division by zero.
 */
#include "app/desktop/components/PictureRules.h"

#include <algorithm>

namespace corvane::app::desktop {

int clampedGifSide(std::int64_t side) { return static_cast<int>(std::clamp<std::int64_t>(side, 0, kMaxGifSide)); }

PictureSize gifViewSize(const model::GifRef& gif, double maxWidth) {
  const double width = clampedGifSide(gif.width);
  const double height = clampedGifSide(gif.height);
  const double w = std::max(0.0, std::min(maxWidth, width));
  // A 400 × 200 GIF with a maxWidth of 240 gives 240 × 120; a narrower GIF keeps its own width.
  return {w, w * height / std::max(width, 1.0)};
}

GifColumns gifColumns(std::span<const model::GifRef> gifs) {
  GifColumns columns;
  for (std::size_t index = 0; index < gifs.size(); ++index) {
    const double grow = std::max(clampedGifSide(gifs[index].height), 1) /
                        static_cast<double>(std::max(clampedGifSide(gifs[index].width), 1));
    // A tie goes left. GIFs that grow a column by 2, 1 and 1 go left, right, right, and both
    // columns end at 2.
    if (columns.leftHeight <= columns.rightHeight) {
      columns.left.push_back(index);
      columns.leftHeight += grow;
    } else {
      columns.right.push_back(index);
      columns.rightHeight += grow;
    }
  }
  return columns;
}

double gifCellAspect(const model::GifRef& gif) {
  return clampedGifSide(gif.width) / static_cast<double>(std::max(clampedGifSide(gif.height), 1));
}

std::string gifAccessibleName(const model::GifRef& gif) { return gif.title ? *gif.title : std::string("GIF"); }

PictureSize thumbFittedSize(double imageWidth, double imageHeight, double offeredWidth, double offeredHeight) {
  const double ratio = std::max(imageWidth, 0.0) / std::max(imageHeight, 1.0);
  const double boxWidth = std::max(0.0, std::min(offeredWidth, kThumbMaxWidth));
  const double boxHeight = std::max(0.0, std::min(offeredHeight, kThumbMaxHeight));
  if (ratio <= 0) return {0, boxHeight};
  // In a 240 × 300 box, ratio 2 is bound by the width and gives 240 × 120; ratio 0.5 would be 480
  // tall, so the height binds and gives 150 × 300.
  if (boxWidth / ratio <= boxHeight) return {boxWidth, boxWidth / ratio};
  return {boxHeight * ratio, boxHeight};
}

}  // namespace corvane::app::desktop
