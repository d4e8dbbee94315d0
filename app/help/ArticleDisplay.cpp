/*
 * Rewrites an article's HTML by replacing byte ranges the sanitiser recorded, and works out how
 * large its pictures are drawn. articleDisplayHtml gathers one edit per image and two per callout,
 * sorts them by position and copies the untouched text between them in a single pass. Sizing and
 * the budget are separate steps for the caller, whose `picture` function decides what each image
 * becomes.
 */
#include "app/help/ArticleDisplay.h"

#include <algorithm>
#include <vector>

namespace corvane::app::help {

namespace {

// Sides are kept within this while they are worked out, so that their products stay in range.
constexpr int kLargestSide = 1 << 20;

// Multiplies in 64 bits before dividing, and rounds down: scaled(450, 600, 800) is 337. The result
// is at least 1, so it can serve as a later denominator.
int scaled(int side, int numerator, int denominator) {
  const std::int64_t value = std::int64_t{side} * numerator / std::max(denominator, 1);
  return static_cast<int>(std::clamp<std::int64_t>(value, 1, kLargestSide));
}

std::string pictureTag(const PlacedPicture& picture, const ArticleImage& image) {
  std::string tag = "<img src=\"";
  appendEscaped(tag, picture.url);
  tag += "\" alt=\"";
  appendEscaped(tag, image.alt);
  tag += "\" width=\"" + std::to_string(picture.size.width) + "\" height=\"" + std::to_string(picture.size.height) + "\">";
  return tag;
}

}  // namespace

std::string articleDisplayHtml(const SanitizedArticle& article, const ArticleDisplay& display) {
  struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
  };
  std::vector<Edit> edits;
  edits.reserve(article.images.size() + 2 * article.callouts.size());
  for (const ArticleImage& image : article.images) {
    std::optional<PlacedPicture> picture = display.picture ? display.picture(image) : std::nullopt;
    if (picture) {
      edits.push_back({image.begin, image.end, pictureTag(*picture, image)});
    } else {
      // Bracketed, so that it reads as a picture's stand-in and never runs into the words or
      // the stand-in beside it.
      std::string alt = "[";
      appendEscaped(alt, image.alt);
      alt += ']';
      edits.push_back({image.begin, image.end, std::move(alt)});
    }
  }
  // The two tags are replaced separately, so the content between them stays and images inside it
  // get their own edits. Unlike `picture`, these two functions are called unchecked and must be
  // set when there are callouts.
  for (const ArticleCallout& callout : article.callouts) {
    edits.push_back({callout.openBegin, callout.openEnd, display.calloutOpening(callout.classes)});
    edits.push_back({callout.closeBegin, callout.closeEnd, display.calloutClosing()});
  }
  // Every offset refers to the original HTML, so the edits must be applied in order of position.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(article.html.size());
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    // Ranges must not overlap: the subtraction is unsigned, and a begin before `at` would wrap to
    // a huge count.
    out.append(article.html, at, edit.begin - at);
    out.append(edit.text);
    at = edit.end;
  }
  out.append(article.html, at, std::string::npos);
  return out;
}

// For a picture of 1600 by 900, a tag asking for width 800 and a text width of 600, the size goes
// from 800 by 450 to 600 by 337.
PictureSize shownPictureSize(const ArticleImage& image, PictureSize picture, int textWidth) {
  picture.width = std::clamp(picture.width, 1, kLargestSide);
  picture.height = std::clamp(picture.height, 1, kLargestSide);
  PictureSize size = picture;
  if (image.width && image.height) {
    // Both sides are taken as asked, even when that distorts the picture.
    size = {*image.width, *image.height};
  } else if (image.width) {
    size = {*image.width, scaled(*image.width, picture.height, picture.width)};
  } else if (image.height) {
    size = {scaled(*image.height, picture.width, picture.height), *image.height};
  }
  const int widest = std::clamp(textWidth, 1, kLargestSide);
  if (size.width > widest) size = {widest, scaled(size.height, widest, size.width)};
  // Runs after the width bound, and only narrows the picture further, so that bound still holds.
  if (size.height > maxImageSide) size = {scaled(size.width, maxImageSide, size.height), maxImageSide};
  // The tag's own sides were not clamped above, so a zero one is raised here.
  return {std::max(size.width, 1), std::max(size.height, 1)};
}

PictureBudget::PictureBudget(int textWidth, std::int64_t area)
    : textWidth_(std::max<std::int64_t>(textWidth, 1)), left_(std::max<std::int64_t>(area, 0)) {}

bool PictureBudget::take(const PictureSize& size) {
  // Sides are at most maxImageSide tall and the text width wide: the product stays in range.
  const std::int64_t area = textWidth_ * std::clamp(size.height, 0, maxImageSide);
  // A refusal uses nothing up, so a shorter picture may still fit later: with 3,000 left at width
  // 600, a height of 10 is refused and a height of 5 then taken.
  if (area > left_) return false;
  left_ -= area;
  return true;
}

}  // namespace corvane::app::help
