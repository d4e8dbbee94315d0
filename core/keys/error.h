#pragma once

#include <expected>
#include <string>
#include <variant>

#include "crypto/error.h"

namespace corvane::keys {

// The key library's error: a plain value with a stable display text and no underlying cause.
class Error {
 public:
  enum class Kind {
    Malformed,  // a fixed text such as "malformed seal" or "a recovery key is 16 bytes"
    Mismatch,   // a fixed text such as "personal key version mismatch"
    Crypto,     // a primitives error, shown with its own text
  };

  static Error malformed(std::string text) { return Error(Kind::Malformed, std::move(text)); }
  static Error mismatch(std::string text) { return Error(Kind::Mismatch, std::move(text)); }
  static Error crypto(crypto::Error error) { return Error(std::move(error)); }
  Error(crypto::Error error) : kind_(Kind::Crypto), detail_(std::move(error)) {}  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The fixed text, or the primitives error's display text.
  [[nodiscard]] std::string message() const {
    if (const auto* error = std::get_if<crypto::Error>(&detail_)) return error->message();
    return std::get<std::string>(detail_);
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), detail_(std::move(text)) {}

  Kind kind_;
  std::variant<std::string, crypto::Error> detail_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace corvane::keys
