/*
 * Builds request paths and full URLs so that ids and query texts cannot change the URL's
 * structure. apiPath fills a pattern with encoded ids, and joinAPIURL then appends such a path to
 * the base URL without encoding it a second time. Both report unusable input by throwing
 * APIPathError, while isAbsoluteURL only answers yes or no.
 */
#include "app/kit/service/APIPath.h"

#include <QString>
#include <QUrl>

namespace corvane::app::kit {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Serves both apiPath overloads. Each round copies the text before the next "{}", adds one id and
// cuts the used part off the pattern; the round that finds no "{}" copies the rest and ends the
// loop.
template <class Ids>
std::string fill(std::string_view pattern, const Ids& ids) {
  std::string path;
  auto next = ids.begin();
  while (true) {
    const std::size_t hole = pattern.find("{}");
    path += pattern.substr(0, hole);
    if (hole == std::string_view::npos) break;
    if (next == ids.end()) throw APIPathError("The path \"" + std::string(pattern) + "\" needs more ids.");
    const std::string_view id = *next++;
    // Dots are unreserved, so encoding would leave "." and ".." as they are, and they would act as
    // path steps instead of ids.
    if (id.empty() || id == "." || id == "..") {
      throw APIPathError("\"" + std::string(id) + "\" is not a valid id for a request path.");
    }
    path += percentEncodeSegment(id);
    pattern.remove_prefix(hole + 2);
  }
  if (next != ids.end())
    throw APIPathError("The path has fewer places than the " + std::to_string(ids.size()) + " ids given.");
  return path;
}

// Encoding "&", "=" and "+" keeps a name or value from splitting its pair or being read as a
// space.
QString encodedQueryPart(const std::string& text) { return QString::fromStdString(percentEncodeSegment(text)); }

}  // namespace

std::string percentEncodeSegment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    // The byte must be unsigned: a negative char from UTF-8 text would index outside `hex`. The
    // byte 0x2F gives digits 2 and F, so "%2F".
    const auto c = static_cast<unsigned char>(raw);
    if (isUnreserved(c)) {
      out += raw;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string apiPath(std::string_view pattern, std::initializer_list<std::string_view> ids) {
  return fill(pattern, ids);
}

std::string apiPath(std::string_view pattern, const std::vector<std::string>& ids) { return fill(pattern, ids); }

std::string joinAPIURL(std::string_view baseURL, std::string_view path, const std::vector<URLQueryItem>& query) {
  QUrl url(QString::fromUtf8(baseURL.data(), static_cast<qsizetype>(baseURL.size())), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    throw APIPathError("\"" + std::string(baseURL) + "\" is not an absolute URL.");
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  QString joined = url.path(QUrl::FullyEncoded);
  // A base path "/v1" and a request path "/rooms" become "/v1/" and "rooms", joined as
  // "/v1/rooms".
  if (!joined.endsWith('/')) joined += '/';
  joined += QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  // Tolerant mode takes "%2F" in the path as already encoded; decoded mode would turn it into
  // "%252F".
  url.setPath(joined, QUrl::TolerantMode);
  if (!query.empty()) {
    QString text;
    for (const auto& item : query) {
      if (!text.isEmpty()) text += '&';
      text += encodedQueryPart(item.name);
      // A present but empty value gives "name=", an absent one just "name".
      if (item.value) text += '=' + encodedQueryPart(*item.value);
    }
    url.setQuery(text, QUrl::StrictMode);
  }
  if (!url.isValid()) {
    throw APIPathError("The request path \"" + std::string(path) + "\" does not form a valid URL.");
  }
  return url.toString(QUrl::FullyEncoded).toStdString();
}

bool isAbsoluteURL(std::string_view text) {
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

}  // namespace corvane::app::kit
