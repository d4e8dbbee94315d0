// Feeds arbitrary JSON to the message payload check. It must accept or refuse without crashing,
// and what it accepts must be what a receiver accepts too: the checked payload, written and read
// back, passes the check again unchanged. Every text found on the way is also cut for a preview,
// and every value read as a number that may come as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/payload.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/unicode_text.h"

using namespace corvane;

namespace {

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = keys::next_code_point(text, at);
    if (!c) std::abort();  // only well-formed text reaches here
    units += *c >= 0x10000 ? 2u : 1u;
  }
  return units;
}

void check_clip(std::string_view text) {
  const std::string clipped = chat::clip_text(text);
  if (!text.starts_with(clipped) || utf16_units(clipped) > 300) std::abort();
  // Cut short only where the next character would pass 300 units.
  if (clipped.size() < text.size()) {
    std::size_t at = clipped.size();
    const auto next = keys::next_code_point(text, at);
    if (!next || utf16_units(clipped) + (*next >= 0x10000 ? 2u : 1u) <= 300) std::abort();
  }
}

// Walks the value within the reader's depth limit, so recursion stays bounded.
void visit_texts(const json::Value& value) {
  (void)chat::number_or_text(value);
  if (const auto* text = value.as_text()) {
    check_clip(*text);
    (void)chat::payload::valid_id(*text);
  } else if (const auto* array = value.as_array()) {
    for (const auto& element : *array) visit_texts(element);
  } else if (const auto* object = value.as_object()) {
    for (const auto& [key, member] : *object) {
      check_clip(key);
      visit_texts(member);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::parse_json_value(text);
  if (!value) return 0;

  visit_texts(*value);

  const auto checked = chat::payload::parse(*value);
  if (!checked) return 0;
  const auto* object = checked->as_object();
  if (object == nullptr || checked->find("kind") == nullptr || checked->find("kind")->as_text() == nullptr) {
    std::abort();
  }
  const std::string written = json::json_text(*checked);
  const auto reread = json::parse_json_value(written);
  if (!reread || !(*reread == *checked)) std::abort();
  const auto again = chat::payload::parse(*reread);
  if (!again || !(*again == *checked)) std::abort();
  return 0;
}
