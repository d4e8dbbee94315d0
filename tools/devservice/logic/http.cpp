/*
 * Looks up request headers by name without regard to ASCII case, and takes the bearer token out of
 * one; the views returned point into the headers passed in.
 */
#include "devservice/logic/http.h"

#include <algorithm>

namespace corvane::devservice {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (same_name(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer_token(const Headers& headers) {
  const auto value = header_value(headers, "authorization");
  constexpr std::string_view kScheme = "Bearer ";
  // The value must be longer than the seven characters of "Bearer ", so an empty token counts as
  // none; "bearer abc" gives "abc".
  if (!value || value->size() <= kScheme.size() || !same_name(value->substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  return value->substr(kScheme.size());
}

}  // namespace corvane::devservice
