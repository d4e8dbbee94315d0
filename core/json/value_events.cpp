/*
 * Walks a kept value depth first and replays it to a ReadStack as begin, key, scalar and end
 * events. Each call's result is checked, and the first refusal ends the walk at every level, so no
 * later event is sent.
 */
#include "json/value_events.h"

#include <type_traits>

namespace corvane::json {

bool feed(const Value& value, ReadStack& stack) {
  return value.visit([&stack](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, Value::Array>) {
      if (!stack.begin_array()) return false;
      for (const Value& element : v) {
        if (!feed(element, stack)) return false;
      }
      return stack.end_array();
    } else if constexpr (std::is_same_v<T, Value::Object>) {
      if (!stack.begin_object()) return false;
      for (const auto& [key, member] : v) {
        // The stack gets a copy, so the kept key stays unchanged whatever is done with it.
        std::string copy = key;
        if (!stack.key(copy) || !feed(member, stack)) return false;
      }
      return stack.end_object();
    } else if constexpr (std::is_same_v<T, double>) {
      Scalar scalar = Float{v, {}};
      return stack.scalar(scalar);
    } else {
      Scalar scalar = v;
      return stack.scalar(scalar);
    }
  });
}

bool feed_object(std::span<const Member> members, ReadStack& stack) {
  if (!stack.begin_object()) return false;
  for (const auto& [key, value] : members) {
    // Members go out in span order with repeats intact, which a map could not keep.
    std::string copy = key;
    if (!stack.key(copy) || !feed(value, stack)) return false;
  }
  return stack.end_object();
}

}  // namespace corvane::json
