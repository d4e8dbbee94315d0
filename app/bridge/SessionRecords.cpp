/*
 * Builds NativeError with its debug text, and hashes it. The factories all go through the one
 * constructor, which renders the description once, so what() only returns stored text.
 */
#include "app/bridge/SessionRecords.h"

#include <utility>

#include "app/bridge/QuotedText.h"

namespace corvane::app::bridge {
namespace {

// Http with status 404 and reason x gives NativeError.Http(status: 404, reason: "x"); the other
// kinds leave the status out.
std::string describe(NativeError::Kind kind, std::uint16_t status, const std::string& reason) {
  std::string out = "NativeError.";
  out += kindName(kind);
  out += '(';
  if (kind == NativeError::Kind::Http) {
    out += "status: " + std::to_string(status) + ", ";
  }
  out += "reason: " + quotedText(reason) + ')';
  return out;
}

}  // namespace

const char* kindName(NativeError::Kind kind) noexcept {
  switch (kind) {
    case NativeError::Kind::Http: return "Http";
    case NativeError::Kind::Refused: return "Refused";
    case NativeError::Kind::State: return "State";
    case NativeError::Kind::Storage: return "Storage";
    case NativeError::Kind::Crypto: return "Crypto";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Unknown";
}

// Members are initialised in declaration order, so description_, declared last, can read the other
// three. It has to use reason_, as the parameter has been moved from by then.
NativeError::NativeError(Kind kind, std::uint16_t status, std::string reason)
    : kind_(kind),
      status_(kind == Kind::Http ? status : 0),
      reason_(std::move(reason)),
      description_(describe(kind_, status_, reason_)) {}

NativeError NativeError::http(std::uint16_t status, std::string reason) {
  return {Kind::Http, status, std::move(reason)};
}
NativeError NativeError::refused(std::string reason) { return {Kind::Refused, 0, std::move(reason)}; }
NativeError NativeError::state(std::string reason) { return {Kind::State, 0, std::move(reason)}; }
NativeError NativeError::storage(std::string reason) { return {Kind::Storage, 0, std::move(reason)}; }
NativeError NativeError::crypto(std::string reason) { return {Kind::Crypto, 0, std::move(reason)}; }

}  // namespace corvane::app::bridge

// Mixes the three fields that operator== compares, so equal errors hash alike; the description is
// derived from them and adds nothing.
std::size_t std::hash<corvane::app::bridge::NativeError>::operator()(
    const corvane::app::bridge::NativeError& error) const noexcept {
  std::size_t seed = std::hash<std::string>{}(error.reason());
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(static_cast<std::size_t>(error.kind()));
  mix(error.status());
  return seed;
}
