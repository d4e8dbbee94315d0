/*
 * Builds the exceptions for failures at the core boundary and runs the checks that refuse
 * oversized counts and malformed text. A count is compared with one fixed limit, while text is
 * walked one UTF-8 sequence at a time; a failed check throws an error carrying both a readable
 * message and the count or offset behind it. No state is kept between calls, so their order does
 * not matter.
 */
#include "app/bridge/BoundaryError.h"

namespace corvane::app::bridge {
namespace {

// Only a sequence is counted in items; the other subjects keep the noun set up front. A sequence
// of 2147483648 thus reads "A list of 2147483648 items is too large".
std::string tooLargeText(ValueTooLargeError::Subject subject, std::uint64_t count) {
  const char* noun = "bytes";
  const char* thing = "A value";
  switch (subject) {
    case ValueTooLargeError::Subject::string: thing = "A text"; break;
    case ValueTooLargeError::Subject::bytes: thing = "A file or byte string"; break;
    case ValueTooLargeError::Subject::sequence:
      thing = "A list";
      noun = "items";
      break;
    case ValueTooLargeError::Subject::buffer: thing = "A request"; break;
  }
  return std::string(thing) + " of " + std::to_string(count) + " " + noun +
         " is too large for the chat core, which takes at most " + std::to_string(kMaxBoundaryCount) + ".";
}

// The length of the well-formed UTF-8 sequence at the start of `rest`, or 0 when none starts there
// (the Unicode Standard's table of well-formed byte sequences).
std::size_t sequenceLength(std::string_view rest) noexcept {
  // Plain char may be signed, so without the cast a byte such as C3 could compare as negative and
  // pass for ASCII.
  const auto byte = [&rest](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
  const auto within = [&](std::size_t i, std::uint8_t low, std::uint8_t high) {
    // The size test must stay first: it makes a sequence cut short by the end of the text fail
    // instead of being read past the end.
    return i < rest.size() && byte(i) >= low && byte(i) <= high;
  };
  // Needs a non-empty view, which the loop in firstMalformedUTF8 ensures.
  const std::uint8_t lead = byte(0);
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 would be overlong below A0; ED would encode a surrogate from A0.
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 would be overlong below 90; F4 goes past U+10FFFF from 90.
    const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  // What is left cannot lead a sequence: 80 to BF, C0, C1 and F5 to FF.
  return 0;
}

}  // namespace

BoundaryError BoundaryError::bufferOverflow() {
  return {Kind::bufferOverflow, "Reading the requested value would read past the end of the buffer"};
}
BoundaryError BoundaryError::incompleteData() {
  return {Kind::incompleteData, "The buffer still has data after lifting its containing value"};
}
BoundaryError BoundaryError::unexpectedOptionalTag() {
  return {Kind::unexpectedOptionalTag, "Unexpected optional tag; should be 0 or 1"};
}
BoundaryError BoundaryError::unexpectedEnumCase() {
  return {Kind::unexpectedEnumCase, "Raw enum value doesn't match any cases"};
}
BoundaryError BoundaryError::unexpectedNullPointer() {
  return {Kind::unexpectedNullPointer, "Raw pointer value was null"};
}
BoundaryError BoundaryError::unexpectedCallStatusCode() {
  return {Kind::unexpectedCallStatusCode, "The chat core answered with an unexpected call status code"};
}
BoundaryError BoundaryError::unexpectedCallError() {
  return {Kind::unexpectedCallError, "CALL_ERROR but no errorClass specified"};
}
BoundaryError BoundaryError::unexpectedStaleHandle() {
  return {Kind::unexpectedStaleHandle, "The object in the handle map has been dropped already"};
}

ValueTooLargeError::ValueTooLargeError(Subject subject, std::uint64_t count)
    : std::length_error(tooLargeText(subject, count)), subject_(subject), count_(count) {}

void checkBoundaryCount(ValueTooLargeError::Subject subject, std::uint64_t count) {
  // The limit itself passes: 2147483647 is accepted and 2147483648 throws.
  if (count > kMaxBoundaryCount) throw ValueTooLargeError(subject, count);
}

InvalidTextError::InvalidTextError(std::size_t offset)
    : std::invalid_argument("A text holds bytes that are not valid UTF-8 (from byte " + std::to_string(offset) +
                            "); the chat core takes only UTF-8 text."),
      offset_(offset) {}

// The result is the start of the broken sequence, not the byte inside it that fails. For the bytes
// 61 E2 82 the walk moves to 1, finds the three-byte form cut short and returns 1.
std::optional<std::size_t> firstMalformedUTF8(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequenceLength(text.substr(at));
    if (length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

void checkBoundaryText(std::string_view text) {
  // Tests whether an offset is present, not its value, since 0 is a real offset.
  if (const auto offset = firstMalformedUTF8(text)) throw InvalidTextError(*offset);
}

}  // namespace corvane::app::bridge
