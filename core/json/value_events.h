#pragma once

#include <span>
#include <string>
#include <utility>

#include "json/events.h"
#include "json/value.h"

// Reading a kept value again: a record whose reading has to wait for the end of its object keeps
// some members as generic values and then feeds them to a record reader, as the parser would have.
namespace corvane::json {

using Member = std::pair<std::string, Value>;

// Feeds `value` to `stack` as the events of its text; false once the stack refuses.
bool feed(const Value& value, ReadStack& stack);

// Feeds one object made of `members` in this order; a key may appear more than once, as it may in
// a text, so that the reader sees repeated keys.
bool feed_object(std::span<const Member> members, ReadStack& stack);

}  // namespace corvane::json
