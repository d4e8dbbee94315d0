#pragma once
// The one piece of outside rich text the application shows: a help article's HTML fragment. The
// sanitiser rewrites it, in one pass over the text, into HTML made only of the elements and
// attributes below, with every text and attribute value decoded and escaped again, so that what
// the text browser reads is ours:
// - kept: p br h1–h6 ul ol li dl dt dd b strong i em u s sub sup code pre blockquote hr a img table
//   thead tbody tr th td div span;
// - dropped with their content: script style iframe object embed video audio svg math form template
//   noscript head; comments and other markup declarations;
// - every other element is unwrapped: its tags go, its content stays;
// - attributes: href (a; relative, http, https or mailto, else dropped with the text kept), src (img;
//   relative, http or https), alt, width and height (img; 1 to 2,000), colspan and rowspan (th, td;
//   1 to 20), id, and of class only "kb-callout", "kb-warning", "kb-important", "kb-caution"; of a
//   tag's attributes only the first 64 are read;
// - elements nested deeper than 32 are unwrapped; tables and callouts (a div, p or blockquote of a
//   callout class, framed when shown) nest at most 3 deep: a table deeper in goes with its rows and
//   cells, its text staying, and a callout there is a plain block;
// - an input over 1 MiB is refused.
// Sanitising its own output changes nothing.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app::help {

inline constexpr std::size_t maxArticleBytes = 1024 * 1024;
inline constexpr std::size_t maxArticleDepth = 32;
// Laying out nested tables costs about twice as much for each level past the third.
inline constexpr std::size_t maxArticleTableDepth = 3;
inline constexpr std::size_t maxTagAttributes = 64;
inline constexpr int maxCellSpan = 20;
inline constexpr int maxImageSide = 2000;

// One image of the output: where its tag is, and what stands in for it until it is fetched.
struct ArticleImage {
  std::size_t begin = 0;  // the "<img" tag's byte range in `html`
  std::size_t end = 0;
  std::string src;  // as written (decoded), relative or absolute
  std::string alt;  // "Image" when the article gave none
  std::optional<int> width;   // as the tag asks, 1 to maxImageSide
  std::optional<int> height;
};

// A div, p or blockquote of a callout class: its start and end tags' byte ranges in `html`.
struct ArticleCallout {
  std::size_t openBegin = 0;
  std::size_t openEnd = 0;
  std::size_t closeBegin = 0;
  std::size_t closeEnd = 0;
  std::string classes;  // the kept "kb-…" classes
};

struct SanitizedArticle {
  std::string html;
  std::vector<ArticleImage> images;      // in document order
  std::vector<ArticleCallout> callouts;  // in the order they open
};

enum class SanitizeError { tooLarge };

std::expected<SanitizedArticle, SanitizeError> sanitizeArticleHtml(std::string_view html);

// The escaped text of `text` (& < > " as references; invalid UTF-8 and NUL as U+FFFD).
void appendEscaped(std::string& out, std::string_view text);

}  // namespace corvane::app::help
