#pragma once
// A help article made ready to be shown: sanitised once, cut into pages that are each read and laid
// out on their own (so that no one step of showing a long article holds the screen long), and the
// addresses of its pictures that may be fetched. Runs on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/help/HelpLinks.h"
#include "app/help/HtmlSanitizer.h"

namespace corvane::app::help {

// About how much of an article's HTML one page holds (less inside tables); an element or a text
// is cut inside only past half as much again.
inline constexpr std::size_t articlePageBytes = 32 * 1024;
// The most distinct pictures an article fetches.
inline constexpr std::size_t maxArticlePictures = 30;

// Sanitised HTML cut into balanced fragments. A page is measured by what it costs to lay out:
// its bytes, those inside tables counting once more for each table around them, and each table and
// cell a fixed cost more (Qt lays out nested tables that much slower). A cut falls between top-level elements once a page holds `pageBytes`;
// an element or a text longer than that is cut inside at one and a half times as much: its open elements are closed at the cut and opened again on the next page (with their
// attributes but without an id, and with only their class when their start tag is long), a text
// between characters, after a space when one is near. Each page sanitises to itself. Empty HTML is
// one empty page.
std::vector<std::string> articlePages(std::string_view html, std::size_t pageBytes = articlePageBytes);

struct PreparedArticle {
  std::vector<SanitizedArticle> pages;
  // The absolute addresses its pictures may be fetched from (fetchableImageURL), each once, in
  // document order, at most maxArticlePictures.
  std::vector<std::string> pictures;
};

// The article's HTML sanitised and cut into pages; nothing when the sanitiser refuses it.
std::optional<PreparedArticle> prepareArticle(std::string_view html, const HelpSite& site);

}  // namespace corvane::app::help
