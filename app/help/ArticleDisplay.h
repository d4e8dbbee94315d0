#pragma once
// What a sanitised article (or one of its pages) shows: each image as its fetched picture, at the
// size it is drawn, or as its alt text in brackets; each callout as its frame. And how large pictures are
// drawn, within a bound on the part of the article they may fill.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/help/HtmlSanitizer.h"

namespace corvane::app::help {

struct PictureSize {
  int width = 0;
  int height = 0;

  bool operator==(const PictureSize&) const = default;
};

// A picture drawn in place of an image: its absolute address and its size.
struct PlacedPicture {
  std::string url;
  PictureSize size;
};

struct ArticleDisplay {
  // What stands for an image: its picture, or nothing for its alt text.
  std::function<std::optional<PlacedPicture>(const ArticleImage&)> picture;
  // A callout's frame around its content, given its classes.
  std::function<std::string(const std::string& classes)> calloutOpening;
  std::function<std::string()> calloutClosing;
};

// The article's HTML with its images and callouts as `display` says.
std::string articleDisplayHtml(const SanitizedArticle& article, const ArticleDisplay& display);

// The size one use of a picture of size `picture` is drawn at: as its tag asks (one side alone
// scales the other), else the picture's own; then brought within `textWidth` and maxImageSide tall,
// keeping its proportions, and never below one by one.
PictureSize shownPictureSize(const ArticleImage& image, PictureSize picture, int textWidth);

// How much of an article pictures may fill, in square pixels: each use counts its height across
// the whole text width (about 20,000 px of pictures down a 600 px column).
inline constexpr std::int64_t maxArticlePictureArea = 12'000'000;

// The uses of pictures an article shows, in document order, until they fill the bound; the uses
// after that stand as their alt text.
class PictureBudget {
 public:
  explicit PictureBudget(int textWidth, std::int64_t area = maxArticlePictureArea);
  // Whether a use drawn at `size` fits in what is left; it is counted when it does.
  bool take(const PictureSize& size);

 private:
  std::int64_t textWidth_;
  std::int64_t left_;
};

}  // namespace corvane::app::help
