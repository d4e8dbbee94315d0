/*
 * Checks how a sanitised article is turned into display HTML, how large each picture is drawn and
 * when an article has used up its picture area. The HTML tests run their input through
 * `sanitizeArticleHtml` first, as `articleDisplayHtml` takes its result, and then compare whole
 * output strings. The size and budget tests need no HTML and call their functions with plain
 * numbers.
 */
#include <gtest/gtest.h>

#include "app/help/ArticleDisplay.h"

namespace corvane::app::help {
namespace {

// The frame callbacks write visible brackets, so an expected string shows exactly where each
// callout opens and closes. A null `picture` function is allowed and places no picture.
ArticleDisplay bracketFrames(std::function<std::optional<PlacedPicture>(const ArticleImage&)> picture) {
  return {std::move(picture), [](const std::string& classes) { return "[" + classes + "]"; },
          [] { return std::string("[/]"); }};
}

TEST(ArticleDisplay, ImagesStandAsTheirAltTextOrTheirPictureAtItsSize) {
  auto article = sanitizeArticleHtml(
      "<p>A<img src=\"/help/kb/media/a.png\" alt=\"Chart &amp; key\">B<img src=\"x.png\" width=\"5\">C"
      "<img src=\"y.png\" alt=\"&quot;q&quot;\"></p>");
  ASSERT_TRUE(article);
  // References in the alt text come out escaped once, as they went in, and an image without alt
  // text is called "Image".
  EXPECT_EQ(articleDisplayHtml(*article, bracketFrames(nullptr)), "<p>A[Chart &amp; key]B[Image]C[&quot;q&quot;]</p>");
  // Places a picture for one source only, so both outcomes appear in a single article. Its address
  // holds a raw `&` and quotes, which must come out escaped inside the attribute, and the 7 in the
  // output can only come from this size, as the tag gives no height.
  const auto onlyX = [](const ArticleImage& image) -> std::optional<PlacedPicture> {
    if (image.src != "x.png") return std::nullopt;
    return PlacedPicture{"https://help.example/x.png?a=1&b=\"2\"", {5, 7}};
  };
  EXPECT_EQ(articleDisplayHtml(*article, bracketFrames(onlyX)),
            "<p>A[Chart &amp; key]B<img src=\"https://help.example/x.png?a=1&amp;b=&quot;2&quot;\" alt=\"Image\" "
            "width=\"5\" height=\"7\">C[&quot;q&quot;]</p>");
}

// The frame's end must replace the `</div>` that matches its start, also when callouts are nested.
// A span with the same class stays a plain span, and a div left open in the source still gets its
// closing frame.
TEST(ArticleDisplay, CalloutsStandInTheirFrames) {
  auto article = sanitizeArticleHtml(
      "<div class=\"kb-callout kb-caution\"><p>Careful</p><div class=\"kb-callout\">inner</div></div>"
      "<span class=\"kb-callout\">inline</span><div class=\"kb-warning\">open");
  ASSERT_TRUE(article);
  EXPECT_EQ(articleDisplayHtml(*article, bracketFrames(nullptr)),
            "[kb-callout kb-caution]<p>Careful</p>[kb-callout]inner[/][/]"
            "<span class=\"kb-callout\">inline</span>[kb-warning]open[/]");
}

TEST(ArticleDisplay, APictureIsDrawnAsItsTagAsksWithinTheTextWidthAndMaxSide) {
  struct Case {
    std::optional<int> width;
    std::optional<int> height;
    PictureSize picture;
    int textWidth;
    PictureSize shown;
  };
  // A missing side follows the picture's proportions: a height of 60 for 400x300 gives 400 * 60 /
  // 300 = 80 wide. Limits come after that: 1x1 asked to be 2000 tall is first 2000x2000, then
  // narrowed to 600x600. An empty picture in a text of no width still yields 1x1.
  const Case cases[] = {
      {{}, {}, {400, 300}, 600, {400, 300}},         // its own size
      {{}, {}, {1200, 600}, 600, {600, 300}},        // narrowed to the text
      {{200}, {}, {400, 300}, 600, {200, 150}},      // one side scales the other
      {{}, {60}, {400, 300}, 600, {80, 60}},
      {{50}, {70}, {400, 300}, 600, {50, 70}},       // both as asked
      {{}, {2000}, {1, 1}, 600, {600, 600}},         // as tall as asked, then narrowed
      {{}, {2000}, {1, 1000}, 600, {2, 2000}},
      {{}, {}, {1, 100000}, 600, {1, 2000}},         // at most maxImageSide tall
      {{}, {2000}, {100000, 1}, 600, {600, 1}},      // never below one pixel
      {{}, {}, {0, 0}, 0, {1, 1}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ArticleImage image;
    image.width = cases[i].width;
    image.height = cases[i].height;
    EXPECT_EQ(shownPictureSize(image, cases[i].picture, cases[i].textWidth), cases[i].shown) << "case " << i;
  }
}

// Each use counts its height across the whole text width, thin or wide, until the bound is spent.
TEST(ArticleDisplay, PicturesFillTheArticleOnlyUpToTheBound) {
  // The bound is 3,000,000. Two pictures 2000 tall cost 600 * 2000 = 1,200,000 each and leave
  // 600,000. The third is refused and must cost nothing, because the one 1000 tall then fits
  // exactly; after that even a single row, 600, is too much.
  PictureBudget budget(600, 600 * 5000);
  EXPECT_TRUE(budget.take({600, 2000}));
  EXPECT_TRUE(budget.take({1, 2000}));
  EXPECT_FALSE(budget.take({1, 2000}));
  EXPECT_TRUE(budget.take({300, 1000}));
  EXPECT_FALSE(budget.take({1, 1}));

  // One picture used 4,300 times at 2,000 px fills the default bound after a few uses.
  PictureBudget uses(600);
  std::size_t shown = 0;
  // All uses are the same size, so the number shown is the bound divided by one use's cost,
  // rounded down.
  for (int i = 0; i < 4300; ++i) {
    if (uses.take({600, 2000})) ++shown;
  }
  EXPECT_EQ(shown, static_cast<std::size_t>(maxArticlePictureArea / (600 * 2000)));
}

}  // namespace
}  // namespace corvane::app::help
