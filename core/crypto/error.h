#pragma once

#include <expected>
#include <string>

namespace corvane::crypto {

// The primitives' error. A plain value with a stable display text and no underlying cause.
class Error {
 public:
  enum class Kind {
    Decrypt,    // "decryption failed": AES-GCM or HPKE opening failed
    BadKey,     // "bad key": a key of the wrong length or one that fails its checks
    Malformed,  // "malformed input": input too short or of the wrong shape
    Provider,   // "crypto provider error: {}": any other failure of the underlying library
  };

  static Error decrypt() { return Error(Kind::Decrypt, {}); }
  static Error bad_key() { return Error(Kind::BadKey, {}); }
  static Error malformed() { return Error(Kind::Malformed, {}); }
  static Error provider(std::string text) { return Error(Kind::Provider, std::move(text)); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The display text, e.g. "decryption failed" or "crypto provider error: invalid key length".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string provider_text) : kind_(kind), provider_text_(std::move(provider_text)) {}

  Kind kind_;
  std::string provider_text_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace corvane::crypto
