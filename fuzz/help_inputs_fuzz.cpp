// Feeds arbitrary input to what the help desk reads from the service: the first byte picks the
// reader. 0: the records' decoders, which must fail cleanly or decode; 1: the article sanitiser,
// whose output must sanitise to itself, hold no markup outside its own list and place its images
// inside it; 2: the link decision, which may open an article or an outside address only for http,
// https and mailto links.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/help/HelpLinks.h"
#include "app/help/HelpRecords.h"
#include "app/help/HtmlSanitizer.h"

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

void sanitiser(std::string_view text) {
  auto once = sanitizeArticleHtml(text);
  if (!once) return;
  auto twice = sanitizeArticleHtml(once->html);
  check(twice && twice->html == once->html && twice->images.size() == once->images.size());
  // Every "<" starts a tag of the kept list: text is escaped, so nothing else can.
  static const std::string_view kept[] = {"p", "br", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl",
                                          "dt", "dd", "b", "strong", "i", "em", "u", "s", "sub", "sup", "code",
                                          "pre", "blockquote", "hr", "a", "img", "table", "thead", "tbody", "tr",
                                          "th", "td", "div", "span"};
  const std::string& html = once->html;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    std::size_t nameStart = at + 1 < html.size() && html[at + 1] == '/' ? at + 2 : at + 1;
    std::size_t nameEnd = html.find_first_of(" >", nameStart);
    check(nameEnd != std::string::npos);
    const std::string_view name(html.data() + nameStart, nameEnd - nameStart);
    bool known = false;
    for (std::string_view k : kept) known = known || k == name;
    check(known);
  }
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
