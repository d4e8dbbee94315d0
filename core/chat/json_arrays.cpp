/*
 * Copies the texts out of a JSON array, so the result stays valid after the value is gone.
 */
#include "chat/json_arrays.h"

namespace corvane::chat {

std::optional<std::vector<std::string>> json_array_strings(const json::Value* array) {
  const json::Value::Array* items = array ? array->as_array() : nullptr;
  if (!items) return std::nullopt;
  std::vector<std::string> texts;
  for (const json::Value& item : *items) {
    if (const std::string* text = item.as_text()) texts.push_back(*text);
  }
  // Empty, not nullopt, for an array without texts, such as [1, null].
  return texts;
}

}  // namespace corvane::chat
