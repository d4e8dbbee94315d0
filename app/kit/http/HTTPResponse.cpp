/*
 * Holds an answer's headers under lower-cased names and edits a request's header list without
 * regard to case. Both go through lowercased(), so that storing and looking up agree.
 */
#include "app/kit/http/HTTPResponse.h"

namespace corvane::app::kit {

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A to Z change, whatever the locale; bytes of UTF-8 text stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

HTTPResponse::HTTPResponse(int code, const HeaderList& fields, Bytes content) : status(code), body(std::move(content)) {
  for (const auto& [name, value] : fields) headers.insert_or_assign(lowercased(name), value);
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
  const auto found = headers.find(lowercased(name));
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

void setHeader(HeaderList& headers, const std::string& name, std::string value) {
  const std::string key = lowercased(name);
  for (auto& [existing, old] : headers) {
    if (lowercased(existing) == key) {
      // The entry keeps its place and its spelling; only the value changes.
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(name, std::move(value));
}

}  // namespace corvane::app::kit
