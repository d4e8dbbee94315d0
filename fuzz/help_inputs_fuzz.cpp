// Feeds arbitrary input to what the help desk reads from the service: the first byte picks the
// reader. 0: the records' decoders, which must fail cleanly or decode; 1: the article sanitiser,
// whose output must sanitise to itself, hold no markup outside its own list, nest tables at most
// three deep and place its images inside it, and whose pages must each sanitise to themselves and
// together hold its text; what they show, every picture placed, holds no other markup; 2: the link
// decision, which may open an article or an outside address only for http, https and mailto links,
// a mail link with no field but subject, body and cc.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/help/ArticleDisplay.h"
#include "app/help/ArticlePages.h"
#include "app/help/HelpLinks.h"
#include "app/help/HelpRecords.h"
#include "app/help/HtmlSanitizer.h"
#include "app/help/testing/HtmlText.h"

namespace {

using namespace corvane::app::help;

void check(bool holds) {
  if (!holds) std::abort();
}

void records(std::string_view text) {
  (void)decodeHelpArticleList(text);
  (void)decodeHelpArticlePage(text);
  (void)decodeHelpTicketPage(text);
  (void)decodeHelpThread(text);
  (void)decodeHelpTicket(text);
}

// Every "<" starts a tag of the kept list (text is escaped, so nothing else can), and tables nest
// at most `tableDepth` deep.
void checkMarkup(const std::string& html, std::size_t tableDepth) {
  static const std::string_view kept[] = {"p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl",
                                          "dt", "dd", "b", "strong", "i", "em", "u", "s", "sub", "sup", "code",
                                          "pre", "blockquote", "hr", "a", "img", "table", "thead", "tbody", "tr",
                                          "th", "td", "div", "span"};
  std::size_t tables = 0;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const bool end = at + 1 < html.size() && html[at + 1] == '/';
    std::size_t nameStart = end ? at + 2 : at + 1;
    std::size_t nameEnd = html.find_first_of(" >", nameStart);
    check(nameEnd != std::string::npos);
    const std::string_view name(html.data() + nameStart, nameEnd - nameStart);
    bool known = false;
    for (std::string_view k : kept) known = known || k == name;
    check(known);
    if (name == "table") {
      tables = end ? tables - 1 : tables + 1;
      check(tables <= tableDepth);
    }
  }
}

void sanitiser(std::string_view text) {
  auto once = sanitizeArticleHtml(text);
  if (!once) return;
  auto twice = sanitizeArticleHtml(once->html);
  check(twice && twice->html == once->html && twice->images.size() == once->images.size());
  const std::string& html = once->html;
  checkMarkup(html, maxArticleTableDepth);

  // Pages small enough that most inputs are cut, inside elements too.
  const std::size_t pageBytes = 16 + text.size() % 200;
  std::string pagesText;
  for (const std::string& page : articlePages(html, pageBytes)) {
    auto again = sanitizeArticleHtml(page);
    check(again && again->html == page);
    pagesText += testing::htmlText(page);
  }
  check(pagesText == testing::htmlText(html));

  ArticleDisplay display;
  PictureBudget budget(600);
  display.picture = [&](const ArticleImage& image) -> std::optional<PlacedPicture> {
    const PictureSize size = shownPictureSize(image, {640, 480}, 600);
    check(size.width >= 1 && size.width <= 600 && size.height >= 1 && size.height <= maxImageSide);
    if (!budget.take(size)) return std::nullopt;
    return PlacedPicture{"https://help.example/" + image.src, size};
  };
  // Shown, callouts are frames of a table's cell: they count among the nested tables.
  display.calloutOpening = [](const std::string&) { return std::string("<table><tr><td>"); };
  display.calloutClosing = [] { return std::string("</td></tr></table>"); };
  checkMarkup(articleDisplayHtml(*once, display), maxArticleTableDepth);
  std::size_t last = 0;
  for (const ArticleImage& image : once->images) {
    check(image.begin >= last && image.end <= once->html.size() && image.begin < image.end);
    check(once->html.compare(image.begin, 4, "<img") == 0);
    last = image.end;
  }
}

void links(std::string_view text) {
  const HelpSite site{"help.example", -1};
  const LinkDecision decision = decideLink(text, site);
  if (decision.kind == LinkDecision::Kind::openExternal) {
    const std::string& target = decision.target;
    check(target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:"));
    if (target.starts_with("mailto:")) {
      const std::size_t query = target.find('?');
      check(target.find('#') == std::string::npos);
      for (std::size_t at = query; at != std::string::npos; at = target.find('&', at + 1)) {
        const std::string_view field = std::string_view(target).substr(at + 1);
        check(field.starts_with("subject=") || field.starts_with("body=") || field.starts_with("cc="));
      }
    }
  }
  if (auto image = fetchableImageURL(text, site)) check(image->starts_with("https://help.example/"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: records(text); break;
    case 1: sanitiser(text); break;
    default: links(text); break;
  }
  return 0;
}
