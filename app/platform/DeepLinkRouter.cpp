/*
 * Cuts a link into scheme, host and path by searching the text, with letter case and encoding
 * untouched. QUrl serves only to refuse invalid links.
 */
#include "app/platform/DeepLinkRouter.h"

#include <QString>
#include <QUrl>

namespace corvane::app::platform {

std::optional<LinkParts> linkParts(std::string_view link) {
  if (!QUrl(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode).isValid()) {
    return std::nullopt;
  }
  const std::size_t colon = link.find(':');
  // A scheme is a letter, then letters, digits, "+", "-" or "." (RFC 3986, 3.1).
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = link[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return std::nullopt;
  }
  LinkParts parts;
  parts.scheme = std::string(link.substr(0, colon));
  std::string_view rest = link.substr(colon + 1);
  // The query and fragment go first, so that a "/", "@" or ":" inside them is not mistaken for
  // part of the authority.
  const std::size_t tail = rest.find_first_of("?#");
  if (tail != std::string_view::npos) rest = rest.substr(0, tail);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A port follows the last ":" outside an IPv6 literal's brackets.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t port = authority.rfind(':');
    // "[::1]:443" is cut to "[::1]", while "[::1]" stays whole because its last colon lies before
    // the bracket.
    if (port != std::string_view::npos && (bracket == std::string_view::npos || port > bracket)) {
      authority = authority.substr(0, port);
    }
    parts.host = std::string(authority);
  }
  parts.path = std::string(rest);
  return parts;
}

}  // namespace corvane::app::platform
