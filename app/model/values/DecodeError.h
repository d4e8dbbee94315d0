#pragma once
// The failure of a strict decoder: which key of which record broke the rule, as one sentence.
#include <expected>
#include <string>

namespace corvane::app::model {

struct DecodeError {
  std::string message;
  bool operator==(const DecodeError&) const = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

}  // namespace corvane::app::model
