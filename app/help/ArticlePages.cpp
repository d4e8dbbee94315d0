#include "app/help/ArticlePages.h"

#include <algorithm>
#include <set>

namespace corvane::app::help {

namespace {

// A start tag written again on the next page is at most this long, or it keeps only its class.
constexpr std::size_t kMaxReopenedTag = 512;
// How far back from a text's cut a space is looked for.
constexpr std::size_t kSpaceReach = 256;
// What a table and a cell cost to lay out beyond their bytes, as bytes of text, at a depth of one
// table: a page of nested tables then takes about as long as a page of text.
constexpr std::size_t kTableCost = 256;
constexpr std::size_t kCellCost = 32;

struct OpenElement {
  std::string name;
  std::string reopen;  // its start tag for the next page
};

bool isVoid(std::string_view name) { return name == "br" || name == "hr" || name == "img"; }

// The start tag `tag` of `name` (as the sanitiser writes it: `<name a="v" b="w">`, no quote inside
// a value) without its id; with only its class when that is still too long.
std::string reopened(std::string_view tag, std::string_view name) {
  std::string all = "<" + std::string(name);
  std::string classOnly = all;
  std::size_t at = 1 + name.size();
  while (at < tag.size() && tag[at] == ' ') {
    const std::size_t equals = tag.find("=\"", at);
    if (equals == std::string_view::npos) break;
    const std::size_t close = tag.find('"', equals + 2);
    if (close == std::string_view::npos) break;
    const std::string_view attribute = tag.substr(at + 1, equals - at - 1);
    const std::string_view written = tag.substr(at, close + 1 - at);
    if (attribute != "id") all += written;
    if (attribute == "class") classOnly += written;
    at = close + 1;
  }
  all += '>';
  classOnly += '>';
  return all.size() <= kMaxReopenedTag ? all : classOnly;
}

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of `text` (escaped text of the sanitiser's output) goes before a cut at most `room`
// bytes in: between characters, never inside a reference, after a space when one is near.
std::size_t textCut(std::string_view text, std::size_t room) {
  std::size_t cut = std::min(room, text.size());
  if (cut == 0 || cut == text.size()) return cut;
  while (cut > 0 && continuationByte(text[cut])) --cut;
  // A reference ("&amp;", "&lt;", "&gt;", "&quot;") goes whole to one side.
  const std::size_t from = cut > 8 ? cut - 8 : 0;
  const std::size_t amp = text.substr(from, cut - from).rfind('&');
  if (amp != std::string_view::npos && text.find(';', from + amp) >= cut) cut = from + amp;
  if (cut == 0) return 0;
  const std::size_t reach = cut > kSpaceReach ? cut - kSpaceReach : 0;
  const std::size_t space = text.substr(reach, cut - reach).find_last_of(" \n");
  if (space != std::string_view::npos) cut = reach + space + 1;
  return cut;
}

}  // namespace

std::vector<std::string> articlePages(std::string_view html, std::size_t pageBytes) {
  pageBytes = std::max<std::size_t>(pageBytes, 1);
  const std::size_t hardBytes = pageBytes + pageBytes / 2;
  std::vector<std::string> pages;
  std::string page;
  // What the page costs to lay out after the elements opened again on it: its bytes, each inside
  // tables counting once more for every table around it, and each table and cell a fixed cost
  // more, times its depth of tables (Qt lays out a table of few bytes as slowly as a long text).
  std::size_t content = 0;
  std::vector<OpenElement> open;
  std::size_t tables = 0;  // open tables
  const auto weight = [&] { return 1 + tables; };
  // Set after a text, an end tag or an empty element once the page is full: the next text or tag
  // begins a new page. Never right after a start tag, which would leave an empty element behind.
  bool cutDue = false;
  const auto cut = [&] {
    for (auto it = open.rbegin(); it != open.rend(); ++it) page.append("</").append(it->name).append(">");
    pages.push_back(std::move(page));
    page.clear();
    for (const OpenElement& element : open) page += element.reopen;
    content = 0;
    cutDue = false;
  };
  const auto full = [&] { return (open.empty() && content >= pageBytes) || content >= hardBytes; };

  std::size_t at = 0;
  while (at < html.size()) {
    if (html[at] == '<') {
      const std::size_t end = html.find('>', at);
      if (end == std::string_view::npos) {
        // Not the sanitiser's output: the rest goes as it is.
        page.append(html.substr(at));
        break;
      }
      const std::string_view tag = html.substr(at, end + 1 - at);
      at = end + 1;
      if (tag.size() > 2 && tag[1] == '/') {
        page += tag;
        content += tag.size() * weight();
        const std::string_view name = tag.substr(2, tag.size() - 3);
        const auto found =
            std::find_if(open.rbegin(), open.rend(), [&](const OpenElement& element) { return element.name == name; });
        if (found != open.rend()) {
          const auto closed = std::next(found).base();
          tables -= static_cast<std::size_t>(
              std::count_if(closed, open.end(), [](const OpenElement& element) { return element.name == "table"; }));
          open.erase(closed, open.end());
        }
        cutDue = full();
        continue;
      }
      if (cutDue) cut();
      const std::size_t nameEnd = std::min(tag.find(' ', 1), tag.size() - 1);
      const std::string_view name = tag.substr(1, nameEnd - 1);
      page += tag;
      if (name == "table") ++tables;
      content += tag.size() * weight();
      if (name == "table") content += kTableCost * tables;
      if (name == "td" || name == "th") content += kCellCost * tables;
      if (isVoid(name)) {
        cutDue = full();
      } else {
        open.push_back({std::string(name), reopened(tag, name)});
      }
      continue;
    }
    const std::size_t next = std::min(html.find('<', at), html.size());
    std::string_view text = html.substr(at, next - at);
    at = next;
    if (cutDue) cut();
    while (content + text.size() * weight() > hardBytes) {
      std::size_t taken = textCut(text, hardBytes > content ? (hardBytes - content) / weight() : 0);
      if (taken == 0) {
        // Nothing of it fits: one character (or reference) goes anyway, so that every page moves on.
        taken = text[0] == '&' ? std::min(text.find(';'), text.size() - 1) + 1 : 1;
        while (taken < text.size() && continuationByte(text[taken])) ++taken;
      }
      if (taken >= text.size()) break;
      page.append(text.substr(0, taken));
      content += taken * weight();
      text.remove_prefix(taken);
      cut();
    }
    page += text;
    content += text.size() * weight();
    cutDue = full();
  }
  if (!page.empty() || pages.empty()) pages.push_back(std::move(page));
  return pages;
}

std::optional<PreparedArticle> prepareArticle(std::string_view html, const HelpSite& site) {
  std::expected<SanitizedArticle, SanitizeError> sanitized = sanitizeArticleHtml(html);
  if (!sanitized) return std::nullopt;
  PreparedArticle prepared;
  std::vector<std::string> pages = articlePages(sanitized->html);
  if (pages.size() == 1) {
    prepared.pages.push_back(std::move(*sanitized));
  } else {
    // Each page is sanitiser output again, so sanitising it only finds its images and callouts.
    for (const std::string& page : pages) {
      std::expected<SanitizedArticle, SanitizeError> again = sanitizeArticleHtml(page);
      prepared.pages.push_back(again ? std::move(*again) : SanitizedArticle{});
    }
  }
  std::set<std::string> seen;
  for (const SanitizedArticle& page : prepared.pages) {
    for (const ArticleImage& image : page.images) {
      if (prepared.pictures.size() == maxArticlePictures) return prepared;
      std::optional<std::string> url = fetchableImageURL(image.src, site);
      if (url && seen.insert(*url).second) prepared.pictures.push_back(std::move(*url));
    }
  }
  return prepared;
}

}  // namespace corvane::app::help
