/*
 * Decides from the raw text of a request head whether its body may be read and how long it is.
 * judge_request_head walks the lines once, stopping at the first one it must refuse, then settles
 * the upgrade question and the body limit from what it gathered. The parsing works on views into
 * the caller's text, copying only header names to lower them and the two headers that may repeat.
 */
#include "devservice/server/request_head.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace corvane::devservice::server {
namespace {

constexpr std::string_view kChatPrefix = "/api/chat/v1";

// The returned view points into `storage` and holds until that string is next changed. Only ASCII
// letters are lowered, whatever the locale.
std::string_view lowered_header_text(std::string_view name, std::string& storage) {
  storage.assign(name);
  for (char& c : storage) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return storage;
}

std::string_view trimmed_header_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// `lowered` must already be in lower case, as only `text` is converted.
bool same_letters(std::string_view text, std::string_view lowered) {
  std::string storage;
  return text.size() == lowered.size() && lowered_header_text(text, storage) == lowered;
}

// Header lines that may repeat read as one comma list.
void append_to_list(std::string& list, std::string_view value) {
  // "keep-alive" followed by "Upgrade" becomes "keep-alive,Upgrade"; an empty list gets no leading
  // comma.
  if (!list.empty()) list += ',';
  list += value;
}

}  // namespace

bool asks_socket_upgrade(std::string_view method, std::string_view connection, std::string_view upgrade,
                         std::int64_t body_length) {
  if (method != "GET" || body_length != 0 || !same_letters(trimmed_header_value(upgrade), "websocket")) return false;
  while (!connection.empty()) {
    const std::size_t comma = connection.find(',');
    if (same_letters(trimmed_header_value(connection.substr(0, comma)), "upgrade")) return true;
    // Past the last token there is no comma, so the whole rest is removed and the loop ends.
    connection.remove_prefix(comma == std::string_view::npos ? connection.size() : comma + 1);
  }
  return false;
}

HeadVerdict judge_request_head(std::string_view head) {
  HeadVerdict verdict;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t first_space = request_line.find(' ');
  // In "GET /x HTTP/1.1" the spaces are at 3 and 6, which makes the target two characters long.
  const std::size_t second_space = request_line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    verdict.refusal = 400;
    return verdict;
  }
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
  std::optional<std::int64_t> length;
  std::string connection;
  std::string upgrade;
  std::string name_storage;
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    // The last line has no CRLF after it, so the end is capped at the head's size; `at` then
    // passes that size and the loop stops.
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = lowered_header_text(line.substr(0, colon), name_storage);
    const std::string_view value = trimmed_header_value(line.substr(colon + 1));
    if (name == "transfer-encoding") {
      verdict.refusal = 411;
      return verdict;
    }
    if (name == "connection") append_to_list(connection, value);
    if (name == "upgrade") append_to_list(upgrade, value);
    if (name == "content-length") {
      std::int64_t value_number = 0;
      const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), value_number);
      // Too many digits for 64 bits still means a body that is too large, hence 413 and not 400.
      if (error == std::errc::result_out_of_range) {
        verdict.refusal = 413;
        return verdict;
      }
      // The number must fill the whole value: "5, 5", "+5" and an empty value are refused. A
      // repeated header with the same number passes.
      if (error != std::errc() || end_of_number != value.data() + value.size() || value_number < 0 ||
          (length && *length != value_number)) {
        verdict.refusal = 400;
        return verdict;
      }
      length = value_number;
    }
  }
  verdict.body = length.value_or(0);
  verdict.upgrade = asks_socket_upgrade(method, connection, upgrade, verdict.body);
  // The limit itself is allowed: outside the chat API 16,384 bytes pass and 16,385 do not.
  if (verdict.body > body_limit_for(target)) verdict.refusal = 413;
  return verdict;
}

std::int64_t body_limit_for(std::string_view target) {
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  // The prefix must end at a path boundary, so "/api/chat/v1/rooms" gets the large limit and
  // "/api/chat/v1x" the small one.
  const bool chat =
      path.starts_with(kChatPrefix) && (path.size() == kChatPrefix.size() || path[kChatPrefix.size()] == '/');
  return chat ? kMaxChatBody : kMaxOtherBody;
}

}  // namespace corvane::devservice::server
