#include "app/bridge/BoundaryError.h"

namespace corvane::app::bridge {
namespace {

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
  if (count > kMaxBoundaryCount) throw ValueTooLargeError(subject, count);
}

}  // namespace corvane::app::bridge
