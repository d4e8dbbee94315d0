#include "app/help/HtmlSanitizer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/help/Utf8Decode.h"

namespace corvane::app::help {

namespace {

enum class Kind {
  kept,          // written with its allowed attributes
  keptVoid,      // written, never holds content
  dropped,       // dropped with everything inside it
  droppedVoid,   // dropped, holds nothing
  droppedRaw,    // dropped with its raw text (no markup inside it)
  unwrappedRaw,  // its raw text stays as text
  unwrapped,     // its tags go, its content stays
};

struct Element {
  std::string_view name;
  Kind kind;
};

constexpr std::array<Element, 55> kElements{{
    {"p", Kind::kept},           {"h1", Kind::kept},          {"h2", Kind::kept},          {"h3", Kind::kept},
    {"h4", Kind::kept},          {"h5", Kind::kept},          {"h6", Kind::kept},          {"ul", Kind::kept},
    {"ol", Kind::kept},          {"li", Kind::kept},          {"dl", Kind::kept},          {"dt", Kind::kept},
    {"dd", Kind::kept},          {"b", Kind::kept},           {"strong", Kind::kept},      {"i", Kind::kept},
    {"em", Kind::kept},          {"u", Kind::kept},           {"s", Kind::kept},           {"sub", Kind::kept},
    {"sup", Kind::kept},         {"code", Kind::kept},        {"pre", Kind::kept},         {"blockquote", Kind::kept},
    {"a", Kind::kept},           {"table", Kind::kept},       {"thead", Kind::kept},       {"tbody", Kind::kept},
    {"tr", Kind::kept},          {"th", Kind::kept},          {"td", Kind::kept},          {"div", Kind::kept},
    {"span", Kind::kept},        {"br", Kind::keptVoid},      {"hr", Kind::keptVoid},      {"img", Kind::keptVoid},
    {"script", Kind::droppedRaw}, {"style", Kind::droppedRaw}, {"iframe", Kind::droppedRaw},
    {"noscript", Kind::droppedRaw}, {"object", Kind::dropped}, {"embed", Kind::droppedVoid},
    {"video", Kind::dropped},    {"audio", Kind::dropped},    {"svg", Kind::dropped},      {"math", Kind::dropped},
    {"form", Kind::dropped},     {"template", Kind::dropped}, {"head", Kind::dropped},
    {"textarea", Kind::unwrappedRaw}, {"title", Kind::unwrappedRaw}, {"xmp", Kind::unwrappedRaw},
    {"noembed", Kind::unwrappedRaw}, {"noframes", Kind::unwrappedRaw}, {"plaintext", Kind::unwrappedRaw},
}};

const Element* elementOf(std::string_view name) {
  for (const Element& element : kElements) {
    if (element.name == name) return &element;
  }
  return nullptr;
}

bool isTablePart(std::string_view name) {
  return name == "thead" || name == "tbody" || name == "tr" || name == "th" || name == "td";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

struct NamedReference {
  std::string_view name;
  char32_t value;
};

constexpr std::array<NamedReference, 22> kNamedReferences{{
    {"amp", U'&'},        {"lt", U'<'},         {"gt", U'>'},          {"quot", U'"'},       {"apos", U'\''},
    {"nbsp", 0xA0},       {"copy", 0xA9},       {"reg", 0xAE},         {"trade", 0x2122},    {"mdash", 0x2014},
    {"ndash", 0x2013},    {"hellip", 0x2026},   {"lsquo", 0x2018},     {"rsquo", 0x2019},    {"ldquo", 0x201C},
    {"rdquo", 0x201D},    {"bull", 0x2022},     {"middot", 0xB7},      {"euro", 0x20AC},     {"rarr", 0x2192},
    {"larr", 0x2190},     {"times", 0xD7},
}};

// A reference at `at` ("&…;"): its code point and length, or nullopt when it is none we know.
std::optional<utf8::CodePoint> referenceAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsStart = i;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      // Saturates: anything past U+10FFFF is invalid either way.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    if (i == digitsStart || i >= text.size() || text[i] != ';') return std::nullopt;
    char32_t point = value;
    if (point == 0 || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) point = 0xFFFD;
    return utf8::CodePoint{point, i + 1 - at};
  }
  const std::size_t end = text.find(';', i);
  if (end == std::string_view::npos || end - i > 8) return std::nullopt;
  const std::string_view name = text.substr(i, end - i);
  for (const NamedReference& reference : kNamedReferences) {
    if (reference.name == name) return utf8::CodePoint{reference.value, end + 1 - at};
  }
  return std::nullopt;
}

void appendEscapedPoint(std::string& out, char32_t c) {
  switch (c) {
    case U'&': out.append("&amp;"); return;
    case U'<': out.append("&lt;"); return;
    case U'>': out.append("&gt;"); return;
    case U'"': out.append("&quot;"); return;
    case 0: out.append("\xEF\xBF\xBD"); return;
    default: utf8::append(out, c);
  }
}

// Text or an attribute value as written in the source: references decoded, then escaped again.
void appendDecodedEscaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      if (auto reference = referenceAt(text, at)) {
        appendEscapedPoint(out, reference->value);
        at += reference->length;
        continue;
      }
    }
    auto point = utf8::decodeAt(text, at);
    if (!point) {
      appendEscapedPoint(out, 0xFFFD);
      ++at;
      continue;
    }
    appendEscapedPoint(out, point->value);
    at += point->length;
  }
}

// The decoded text of a value (for the checks of links and numbers).
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      if (auto reference = referenceAt(text, at)) {
        utf8::append(out, reference->value);
        at += reference->length;
        continue;
      }
    }
    out.push_back(text[at]);
    ++at;
  }
  return out;
}

struct Attribute {
  std::string name;  // lower case
  std::string_view value;
};

struct Tag {
  std::string name;  // lower case
  bool end = false;
  bool selfClosing = false;
  std::vector<Attribute> attributes;
  std::size_t next = 0;  // just past the ">"
};

// The tag starting at `at` ("<" then a letter, or "</" then a letter); nullopt when the input ends
// before its ">", which drops it.
std::optional<Tag> readTag(std::string_view in, std::size_t at) {
  Tag tag;
  std::size_t i = at + 1;
  if (in[i] == '/') {
    tag.end = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < in.size() && !isSpace(in[i]) && in[i] != '/' && in[i] != '>') ++i;
  tag.name = lowered(in.substr(nameStart, i - nameStart));
  while (true) {
    while (i < in.size() && (isSpace(in[i]) || in[i] == '/')) {
      tag.selfClosing = in[i] == '/';
      ++i;
    }
    if (i >= in.size()) return std::nullopt;
    if (in[i] == '>') {
      tag.next = i + 1;
      return tag;
    }
    tag.selfClosing = false;
    const std::size_t attributeStart = i;
    ++i;  // a first "=" belongs to the name
    while (i < in.size() && !isSpace(in[i]) && in[i] != '/' && in[i] != '>' && in[i] != '=') ++i;
    // Past the bound the tag is still read to its end, but nothing more of it is kept.
    const bool kept = !tag.end && tag.attributes.size() < maxTagAttributes;
    Attribute attribute{kept ? lowered(in.substr(attributeStart, i - attributeStart)) : std::string(), {}};
    std::size_t j = i;
    while (j < in.size() && isSpace(in[j])) ++j;
    if (j < in.size() && in[j] == '=') {
      ++j;
      while (j < in.size() && isSpace(in[j])) ++j;
      if (j >= in.size()) return std::nullopt;
      if (in[j] == '"' || in[j] == '\'') {
        const std::size_t close = in.find(in[j], j + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attribute.value = in.substr(j + 1, close - j - 1);
        i = close + 1;
      } else {
        const std::size_t valueStart = j;
        while (j < in.size() && !isSpace(in[j]) && in[j] != '>') ++j;
        attribute.value = in.substr(valueStart, j - valueStart);
        i = j;
      }
    }
    if (kept) tag.attributes.push_back(std::move(attribute));
  }
}

// The scheme of a link, lower-cased, after the URL parser's own clean-up (leading and trailing
// controls and spaces trimmed, tabs and line breaks removed); "" for a relative link.
std::string schemeOf(std::string_view link) {
  std::string cleaned;
  for (char c : link) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    cleaned.push_back(c);
  }
  std::size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) ++start;
  std::size_t i = start;
  while (i < cleaned.size()) {
    const char c = cleaned[i];
    if (c == ':') return i == start ? std::string(":") : lowered(std::string_view(cleaned).substr(start, i - start));
    const bool schemeChar = isAsciiLetter(c) || (i > start && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!schemeChar) break;
    ++i;
  }
  // No scheme. A text that starts with something else but still holds a ":" before any "/", "?"
  // or "#" would read as a scheme to a lenient parser: count it as one.
  for (std::size_t k = start; k < cleaned.size(); ++k) {
    const char c = cleaned[k];
    if (c == '/' || c == '?' || c == '#') break;
    if (c == ':') return ":";
  }
  return {};
}

bool linkAllowed(std::string_view value, bool mailto) {
  const std::string link = decoded(value);
  // Controls other than tabs and line breaks are written out replaced, which would turn a link
  // read past them ("\0https:…") into one read as a scheme of its own: such a link goes.
  const bool control = std::any_of(link.begin(), link.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f;
  });
  if (control) return false;
  const std::string scheme = schemeOf(link);
  return scheme.empty() || scheme == "http" || scheme == "https" || (mailto && scheme == "mailto");
}

// A positive integer, saturated at `maximum`; nullopt for anything but digits or for 0.
std::optional<int> boundedNumber(std::string_view value, int maximum) {
  const std::string text = decoded(value);
  if (text.empty() || text.size() > 64) return std::nullopt;
  long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = std::min<long long>(number * 10 + (c - '0'), maximum);
  }
  if (number < 1) return std::nullopt;
  return static_cast<int>(number);
}

constexpr std::array<std::string_view, 4> kClasses{"kb-callout", "kb-warning", "kb-important", "kb-caution"};

std::string allowedClasses(std::string_view value) {
  const std::string text = decoded(value);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !isSpace(text[end])) ++end;
    const std::string_view token(text.data() + i, end - i);
    if (std::find(kClasses.begin(), kClasses.end(), token) != kClasses.end()) {
      if (!out.empty()) out.push_back(' ');
      out.append(token);
    }
    i = end;
  }
  return out;
}

class Sanitizer {
 public:
  explicit Sanitizer(std::string_view in) : in_(in) { out_.html.reserve(in.size()); }

  SanitizedArticle run() {
    std::size_t i = 0;
    while (i < in_.size()) {
      const std::size_t lt = in_.find('<', i);
      const std::size_t textEnd = lt == std::string_view::npos ? in_.size() : lt;
      if (textEnd > i) {
        text(in_.substr(i, textEnd - i));
        i = textEnd;
        continue;
      }
      i = markup(i);
    }
    while (!open_.empty()) closeTop();
    return std::move(out_);
  }

 private:
  void text(std::string_view text) {
    if (skipping_ == 0) appendDecodedEscaped(out_.html, text);
  }

  // The markup at `at` ("<"); the position after it.
  std::size_t markup(std::size_t at) {
    const std::string_view rest = in_.substr(at);
    if (rest.starts_with("<!--")) {
      const std::size_t close = in_.find("-->", at + 4);
      // "<!-->" and "<!--->" end at once, as in a browser.
      if (rest.starts_with("<!-->")) return at + 5;
      if (rest.starts_with("<!--->")) return at + 6;
      return close == std::string_view::npos ? in_.size() : close + 3;
    }
    const char next = rest.size() > 1 ? rest[1] : '\0';
    const bool isEndTag = next == '/' && rest.size() > 2 && isAsciiLetter(rest[2]);
    if (next == '!' || next == '?' || (next == '/' && !isEndTag)) {
      if (rest.starts_with("</>")) return at + 3;
      const std::size_t close = in_.find('>', at + 1);
      return close == std::string_view::npos ? in_.size() : close + 1;
    }
    if (!isEndTag && !isAsciiLetter(next)) {
      text("<");
      return at + 1;
    }
    std::optional<Tag> tag = readTag(in_, at);
    if (!tag) return in_.size();
    const Element* element = elementOf(tag->name);
    if (tag->end) {
      endTag(*tag, element);
      return tag->next;
    }
    return startTag(*tag, element);
  }

  std::size_t startTag(const Tag& tag, const Element* element) {
    const Kind kind = element ? element->kind : Kind::unwrapped;
    if (kind == Kind::droppedRaw || kind == Kind::unwrappedRaw) {
      const std::size_t end = rawEnd(tag.name, tag.next);
      if (kind == Kind::unwrappedRaw) text(in_.substr(tag.next, end - tag.next));
      return end;
    }
    if (skipping_ > 0) {
      if (tag.name == skippedName_ && !tag.selfClosing) ++skipping_;
      return tag.next;
    }
    switch (kind) {
      case Kind::dropped:
        if (!tag.selfClosing) {
          skippedName_ = tag.name;
          skipping_ = 1;
        }
        break;
      case Kind::kept: {
        const std::string_view name = element->name;
        // Tables and callout frames nest only so deep: past that a table goes with its rows and
        // cells (their text stays), and a callout is a plain block.
        const bool framesFit = unwrappedTables_ == 0 && frameDepth_ < maxArticleTableDepth;
        if (name == "table" && (!framesFit || open_.size() >= maxArticleDepth)) {
          ++unwrappedTables_;
        } else if (unwrappedTables_ > 0 && isTablePart(name)) {
          // Unwrapped with its table.
        } else if (open_.size() >= maxArticleDepth) {
          overflow_.push_back(name);
        } else {
          const bool callout = name == "div" || name == "p" || name == "blockquote";
          const std::size_t begin = out_.html.size();
          const std::string classes = writeStart(tag, name, !callout || framesFit);
          std::size_t calloutIndex = noCallout;
          if (callout && !classes.empty()) {
            calloutIndex = out_.callouts.size();
            out_.callouts.push_back({begin, out_.html.size(), 0, 0, classes});
          }
          const bool frame = name == "table" || calloutIndex != noCallout;
          if (frame) ++frameDepth_;
          open_.push_back({name, calloutIndex, frame});
        }
        break;
      }
      case Kind::keptVoid:
        if (element->name == "img") {
          writeImage(tag);
        } else {
          writeStart(tag, element->name, true);
        }
        break;
      default:
        break;
    }
    return tag.next;
  }

  void endTag(const Tag& tag, const Element* element) {
    if (skipping_ > 0) {
      if (tag.name == skippedName_) --skipping_;
      return;
    }
    if (!element || element->kind != Kind::kept) return;
    if (unwrappedTables_ > 0 && (element->name == "table" || isTablePart(element->name))) {
      if (element->name == "table") --unwrappedTables_;
      return;
    }
    if (!overflow_.empty() && overflow_.back() == element->name) {
      overflow_.pop_back();
      return;
    }
    const auto found = std::find_if(open_.rbegin(), open_.rend(),
                                    [&](const OpenElement& open) { return open.name == element->name; });
    if (found == open_.rend()) return;
    const std::size_t keep = static_cast<std::size_t>(open_.rend() - found) - 1;
    while (open_.size() > keep) closeTop();
  }

  void closeTop() {
    const OpenElement& top = open_.back();
    if (top.frame) --frameDepth_;
    const std::size_t begin = out_.html.size();
    out_.html.append("</").append(top.name).append(">");
    if (top.callout != noCallout) {
      out_.callouts[top.callout].closeBegin = begin;
      out_.callouts[top.callout].closeEnd = out_.html.size();
    }
    open_.pop_back();
  }

  // Where the raw text of `name` ends: at its end tag, or at the input's end.
  std::size_t rawEnd(std::string_view name, std::size_t from) const {
    std::size_t i = from;
    while ((i = in_.find("</", i)) != std::string_view::npos) {
      const std::size_t nameEnd = i + 2 + name.size();
      if (nameEnd <= in_.size() && lowered(in_.substr(i + 2, name.size())) == name &&
          (nameEnd == in_.size() || isSpace(in_[nameEnd]) || in_[nameEnd] == '/' || in_[nameEnd] == '>')) {
        return i;
      }
      i += 2;
    }
    return in_.size();
  }

  void writeAttribute(std::string_view name, std::string_view value, bool alreadyDecoded = false) {
    out_.html.append(" ").append(name).append("=\"");
    if (alreadyDecoded) {
      appendEscaped(out_.html, value);
    } else {
      appendDecodedEscaped(out_.html, value);
    }
    out_.html.append("\"");
  }

  // The attributes every kept element may carry, and those of its own; the first of each name wins.
  // Answers the callout classes it kept (none without `classes`).
  std::string writeStart(const Tag& tag, std::string_view name, bool classes) {
    std::string kept;
    out_.html.append("<").append(name);
    std::vector<std::string_view> seen;
    for (const Attribute& attribute : tag.attributes) {
      if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
      seen.push_back(attribute.name);
      if (attribute.name == "id") {
        writeAttribute("id", attribute.value);
      } else if (attribute.name == "class") {
        if (classes) kept = allowedClasses(attribute.value);
        if (!kept.empty()) writeAttribute("class", kept, true);
      } else if (attribute.name == "href" && name == "a") {
        if (linkAllowed(attribute.value, true)) writeAttribute("href", attribute.value);
      } else if ((attribute.name == "colspan" || attribute.name == "rowspan") && (name == "td" || name == "th")) {
        if (auto span = boundedNumber(attribute.value, maxCellSpan)) writeAttribute(attribute.name, std::to_string(*span), true);
      }
    }
    out_.html.append(">");
    return kept;
  }

  void writeImage(const Tag& tag) {
    ArticleImage image;
    image.begin = out_.html.size();
    out_.html.append("<img");
    std::vector<std::string_view> seen;
    for (const Attribute& attribute : tag.attributes) {
      if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
      seen.push_back(attribute.name);
      if (attribute.name == "src") {
        if (!linkAllowed(attribute.value, false)) continue;
        image.src = decoded(attribute.value);
        writeAttribute("src", attribute.value);
      } else if (attribute.name == "alt") {
        image.alt = decoded(attribute.value);
        writeAttribute("alt", attribute.value);
      } else if (attribute.name == "width" || attribute.name == "height") {
        const std::optional<int> side = boundedNumber(attribute.value, maxImageSide);
        if (!side) continue;
        writeAttribute(attribute.name, std::to_string(*side), true);
        (attribute.name == "width" ? image.width : image.height) = side;
      } else if (attribute.name == "id") {
        writeAttribute("id", attribute.value);
      } else if (attribute.name == "class") {
        const std::string classes = allowedClasses(attribute.value);
        if (!classes.empty()) writeAttribute("class", classes, true);
      }
    }
    out_.html.append(">");
    image.end = out_.html.size();
    if (image.alt.find_first_not_of(" \t\n\r\f") == std::string::npos) image.alt = "Image";
    out_.images.push_back(std::move(image));
  }

  std::string_view in_;
  SanitizedArticle out_;
  static constexpr std::size_t noCallout = static_cast<std::size_t>(-1);
  struct OpenElement {
    std::string_view name;
    std::size_t callout;  // its index in the callouts, or noCallout
    bool frame;           // a table or a callout
  };
  std::vector<OpenElement> open_;           // kept elements open in the output, innermost last
  std::vector<std::string_view> overflow_;  // kept elements unwrapped for depth, innermost last
  std::size_t frameDepth_ = 0;              // tables and callouts among open_
  std::size_t unwrappedTables_ = 0;         // tables unwrapped for depth and still open
  std::string skippedName_;                 // the dropped element whose content is being skipped
  std::size_t skipping_ = 0;                // how deep inside it
};

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto point = utf8::decodeAt(text, at);
    if (!point) {
      appendEscapedPoint(out, 0xFFFD);
      ++at;
      continue;
    }
    appendEscapedPoint(out, point->value);
    at += point->length;
  }
}

std::expected<SanitizedArticle, SanitizeError> sanitizeArticleHtml(std::string_view html) {
  if (html.size() > maxArticleBytes) return std::unexpected(SanitizeError::tooLarge);
  return Sanitizer(html).run();
}

}  // namespace corvane::app::help
