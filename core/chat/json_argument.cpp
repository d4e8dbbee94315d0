/*
 * Every parse failure becomes the same State error, which names `what` but never quotes the text
 * itself.
 */
#include "chat/json_argument.h"

#include <string>

#include "json/read.h"

namespace corvane::chat {

Result<json::Value> parse(std::string_view text, std::string_view what) {
  auto value = json::parse_json_value(text);
  if (!value) return std::unexpected(state(std::string(what) + " isn't JSON"));
  return std::move(*value);
}

}  // namespace corvane::chat
