#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

// Message payloads: the JSON object every message of a room carries, with its "kind" (a text
// message, an edit, a deletion, a reaction, a poll, a vote, a system line, a room-state change or
// an ack). The core never builds one; it checks each that passes through it, outgoing or
// incoming.
namespace corvane::chat {

namespace payload {

// The checked copy of `value`: an object holding "kind" and only the members that the rules of
// that kind name, each copied after its check (a whole number as an integer, so 3.0 becomes 3).
// Nothing when `value` is not an object, has no text "kind", names an unknown kind, or breaks any
// rule of its kind; the refusal names no rule. Text limits count UTF-16 code units, id limits
// bytes; a member given as null counts as present and so refuses the payload.
std::optional<json::Value> parse(const json::Value& value);

// An identifier (message, device or user id, a room id off the socket): 1 to 128 bytes, each an
// ASCII letter or digit or one of "-", ".", ":" and "_".
bool valid_id(std::string_view text) noexcept;

}  // namespace payload

// The longest prefix of `text`, cut between characters, that is at most 300 UTF-16 code units
// long (a character above U+FFFF counts 2). No mark is added where it was cut. A text that is not
// well-formed UTF-8 is cut before its first malformed byte as well.
std::string clip_text(std::string_view text);

// Why number_or_text refused a value.
struct NumberOrTextError {
  enum class Kind {
    WrongType,   // not a number or a text, or a negative or fractional number
    NotDecimal,  // a text that is not "+"? digits, or whose value does not fit in 64 bits
  };
  Kind kind;
  // e.g. "invalid type: floating point `7.5`, expected an unsigned integer or its decimal text";
  // a text's content is never repeated.
  std::string description;

  friend bool operator==(const NumberOrTextError&, const NumberOrTextError&) = default;
};

// A member that may be written as a non-negative JSON integer or as its decimal text (an optional
// single "+" and one or more ASCII digits that fit in 64 unsigned bits).
std::expected<std::uint64_t, NumberOrTextError> number_or_text(const json::Value& value);

}  // namespace corvane::chat
