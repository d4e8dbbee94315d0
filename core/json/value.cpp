#include "json/value.h"

namespace corvane::json {

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

// Kept out of line: inlined into callers, GCC 12 at -O3 reports a null dereference that the
// check above rules out.
const std::string* Value::find_text(std::string_view key) const {
  const Value* member = find(key);
  return member != nullptr ? member->as_text() : nullptr;
}

}  // namespace corvane::json
