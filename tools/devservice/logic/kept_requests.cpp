/*
 * Reduces a request that changes state to what a replay of it needs. The method and path decide:
 * two PUT paths count as saves of a whole document, and a body is kept word for word unless it is
 * a POST to /ai-connections, whose key is cut to its hint before the JSON is written again.
 */
#include "devservice/logic/kept_requests.h"

#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {

std::string key_hint(std::string_view key) {
  std::size_t start = key.size();
  // Walks back from the end and counts only bytes that are not UTF-8 continuation bytes
  // (10xxxxxx), so the cut never splits a character: "abcdéf" gives "cdéf", five bytes. A shorter
  // key comes back whole.
  for (int characters = 0; characters < 4 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(key[start]) & 0xC0U) != 0x80U) ++characters;
  }
  return std::string(key.substr(start));
}

std::optional<DocumentOwner> whole_document_save(std::string_view method, std::string_view path) {
  if (method != "PUT") return std::nullopt;
  const std::vector<std::string_view> parts = segments(path);
  if (parts.size() == 2 && parts[0] == "me" && parts[1] == "prefs") return DocumentOwner::Person;
  if (parts.size() == 3 && parts[0] == "rooms" && account::is_path_id(parts[1]) && parts[2] == "settings") {
    return DocumentOwner::Room;
  }
  return std::nullopt;
}

std::optional<std::string> kept_body(std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body) {
  if (!body) return std::nullopt;
  const std::vector<std::string_view> parts = segments(path);
  if (method != "POST" || parts.size() != 1 || parts[0] != "ai-connections") return std::string(*body);
  auto given = json::parse_json_value(*body);
  json::Value::Object* object = given ? given->as_object() : nullptr;
  if (object == nullptr) return std::string();
  // A missing or non-text apiKey stays as given.
  if (const auto key = object->find("apiKey"); key != object->end() && key->second.as_text() != nullptr) {
    key->second = json::Value(key_hint(*key->second.as_text()));
  }
  return json::json_text(*given);
}

}  // namespace corvane::devservice
