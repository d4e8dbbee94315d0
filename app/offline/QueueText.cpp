/*
 * Turns the offline queue's lists, headers, paths and file names into single texts for storage and
 * back again. Most functions come in pairs whose formats must stay in step: what one joins or
 * encodes, its partner splits or decodes. Request bodies take a different path:
 * referencePlaceholder builds the marker that fillPlaceholders later searches for and swaps for a
 * value. The functions share no state and can be called in any order. Malformed stored text mostly
 * gives an empty or literal result instead of an error.
 */
#include "app/offline/QueueText.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "app/kit/service/APIPath.h"

namespace corvane::app::offline {

// Names are not escaped, so only names that are not empty and hold no comma come back unchanged
// from splitNames.
std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += ',';
    joined += names[i];
  }
  return joined;
}

std::vector<std::string> splitNames(const std::optional<std::string>& text) {
  std::vector<std::string> names;
  if (!text) return names;
  std::string_view rest = *text;
  for (;;) {
    const auto comma = rest.find(',');
    // Without a further comma the count is npos and the piece is the whole rest. "a,,b" gives "a",
    // an empty piece that is dropped, then "b".
    const std::string_view piece = rest.substr(0, comma);
    if (!piece.empty()) names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

std::string encodeHeaders(const std::map<std::string, std::string>& headers) {
  kit::JSONValue::Object object;
  for (const auto& [name, value] : headers) object.emplace(name, kit::JSONValue(value));
  return kit::JSONValue(std::move(object)).dump();
}

std::string encodeFields(const kit::JSONValue::Object& fields) { return kit::JSONValue(fields).dump(); }

std::map<std::string, std::string> decodeHeaders(const std::optional<std::string>& text) {
  const kit::JSONValue::Object fields = decodeFields(text);
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : fields) {
    auto string = value.stringValue();
    // One value that is not text discards the headers already read too, so a caller gets the full
    // set or none.
    if (!string) return {};
    headers.emplace(name, std::move(*string));
  }
  return headers;
}

kit::JSONValue::Object decodeFields(const std::optional<std::string>& text) {
  if (!text) return {};
  auto value = kit::JSONValue::tryParse(*text);
  if (!value || !value->objectValue()) return {};
  // The parsed value is local to this function, so the object is returned as a copy and not by
  // reference.
  return *value->objectValue();
}

// The path goes in unencoded, and splitPath cuts at the first "?", so a path that holds one itself
// would not come back the same.
std::string storedPath(const std::string& path, const std::vector<kit::URLQueryItem>& query) {
  if (query.empty()) return path;
  std::string stored = path + "?";
  bool first = true;
  for (const auto& item : query) {
    if (!first) stored += '&';
    first = false;
    stored += kit::percentEncodeSegment(item.name);
    // An absent value writes no "=", an empty one does: "a" and "a=" stay distinct when splitPath
    // reads them.
    if (item.value) stored += '=' + kit::percentEncodeSegment(*item.value);
  }
  return stored;
}

namespace {
// Gives -1 for a character that is no hex digit; percentDecode tests for that before it does
// arithmetic with the result.
int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound requires both digits to be inside the text: in "%4" the index i + 2 equals the
    // size, so the "%" is copied literally.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". Output is not scanned again, so "%2541"
      // becomes "%41" and not "A".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Items are split before they are decoded, so a "%26" inside a value becomes "&" without starting
// a new item. "x?a=1&b" gives the path "x", then "a" with value "1" and "b" without a value. The
// path part is returned undecoded.
std::pair<std::string, std::vector<kit::URLQueryItem>> splitPath(std::string_view stored) {
  const auto mark = stored.find('?');
  if (mark == std::string_view::npos) return {std::string(stored), {}};
  std::pair<std::string, std::vector<kit::URLQueryItem>> result{std::string(stored.substr(0, mark)), {}};
  std::string_view query = stored.substr(mark + 1);
  if (query.empty()) return result;
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto equals = piece.find('=');
    // An empty piece, as between the two "&" of "a=1&&b", also lands here and gives an item with
    // an empty name and no value.
    if (equals == std::string_view::npos) {
      result.second.push_back({percentDecode(piece), std::nullopt});
    } else {
      result.second.push_back({percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return result;
}

// The closing braces are part of the searched text, so the placeholder of "a" does not match
// inside that of "ab".
std::string referencePlaceholder(std::string_view name) {
  return std::string(kPlaceholderStart) + std::string(name) + "}}";
}

// The type is cut at ";", lowered and trimmed before comparing: "Application/JSON ; charset=utf-8"
// ends as "application/json". An empty text is not JSON, unlike a missing one.
bool isJSONContentType(const std::optional<std::string>& contentType) {
  if (!contentType) return true;
  std::string media = contentType->substr(0, contentType->find(';'));
  std::transform(media.begin(), media.end(), media.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto first = media.find_first_not_of(" \t");
  const auto last = media.find_last_not_of(" \t");
  // A type of blanks alone has no first character to keep; without this case substr would throw
  // for a start of npos.
  media = first == std::string::npos ? std::string() : media.substr(first, last - first + 1);
  // The size check refuses a bare "+json", which has nothing before the suffix.
  return media == "application/json" || (media.size() > 5 && media.ends_with("+json"));
}

namespace {
// The inside of a JSON string holding `value`; bytes that are not UTF-8 become U+FFFD.
std::string jsonStringInside(const std::string& value) {
  const std::string quoted = nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A dumped string has a quote at each end, so the size is at least 2. For a"b the dump is
  // "a\"b", and a\"b remains.
  return quoted.substr(1, quoted.size() - 2);
}
}  // namespace

std::string fillPlaceholders(std::string body,
                             const std::vector<std::pair<std::string, std::optional<std::string>>>& references,
                             bool jsonBody) {
  for (const auto& [name, value] : references) {
    const std::string placeholder = referencePlaceholder(name);
    // In a JSON body the placeholder must already stand between quotes, since the replacement
    // brings none of its own.
    const std::string replacement = !value ? std::string() : jsonBody ? jsonStringInside(*value) : *value;
    std::string filled;
    std::size_t from = 0;
    for (;;) {
      const auto at = body.find(placeholder, from);
      if (at == std::string::npos) break;
      filled.append(body, from, at - from);
      filled += replacement;
      // The search goes on behind the placeholder in the old body, so the inserted value is not
      // searched in this pass and the loop ends even if the value holds the same placeholder.
      from = at + placeholder.size();
    }
    filled.append(body, from, std::string::npos);
    body = std::move(filled);
  }
  return body;
}

bool isPlainFileName(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string queuedFileName(const std::string& key, const std::string& fileName) { return key + "-" + fileName; }

// Works from the stored name alone, so the same name leads to the same file each time. 255 bytes
// are kept as they are; 256 bytes become the digest. The size counts bytes, not characters.
std::string diskFileName(const std::string& storedName) {
  if (storedName.size() <= kMaxDiskFileNameBytes) return storedName;
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(storedName.data(), static_cast<qsizetype>(storedName.size())), QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

// Needs the stored name, not the one from diskFileName, because a digest no longer holds the key
// or the file name. With key "k1", "k1-a-b.pdf" gives "a-b.pdf"; a name without the prefix is
// returned whole.
std::string announcedFileName(const std::string& storedName, const std::string& key) {
  const std::string prefix = key + "-";
  if (storedName.starts_with(prefix)) return storedName.substr(prefix.size());
  return storedName;
}

}  // namespace corvane::app::offline
