#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "crypto/error.h"
#include "keys/error.h"
#include "mls/error.h"

namespace corvane::groupbase {

// The error of rooms and of the service's view of a group: a plain value with a stable display text
// and no underlying cause.
// Errors of the key library and the primitives pass through with their own texts unchanged.
class Error {
 public:
  enum class Kind {
    Text,          // a fixed text of the program, such as "saved state"
    BadSignature,  // "bad record signature"
    Keys,          // a key-library error, shown with its own text
    Crypto,        // a primitives error, shown with its own text
    Mls,           // "MLS: {}" with the MLS layer's description of its failure (mls_error())
    Message,       // a text composed where the error arose
  };

  static Error text(std::string_view fixed) { return Error(Kind::Text, std::string(fixed)); }
  static Error bad_signature() { return Error(Kind::BadSignature, std::string()); }
  // A failure of MLS work that the room does itself, such as encoding a message.
  static Error mls(mls::ErrorKind kind, std::string description) {
    return Error(mls::Error(kind, std::move(description)));
  }
  static Error composed(std::string text) { return Error(Kind::Message, std::move(text)); }
  Error(keys::Error error) : kind_(Kind::Keys), detail_(std::move(error)) {}      // NOLINT
  Error(crypto::Error error) : kind_(Kind::Crypto), detail_(std::move(error)) {}  // NOLINT
  Error(mls::Error error) : kind_(Kind::Mls), detail_(std::move(error)) {}        // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The MLS layer's failure, with its kind and code, for Kind::Mls; null otherwise.
  [[nodiscard]] const mls::Error* mls_error() const noexcept { return std::get_if<mls::Error>(&detail_); }
  // The display text; outside the core only this is looked at.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), detail_(std::move(text)) {}

  Kind kind_;
  std::variant<std::string, keys::Error, crypto::Error, mls::Error> detail_;
};

template <class T>
using Result = std::expected<T, Error>;

// The fixed texts of the failures met here (Error::text).
inline constexpr std::string_view kSavedStateText = "saved state";  // a packed state that does not unpack
inline constexpr std::string_view kStateText = "state";             // a storage entry that is not base64

// "unsupported ciphersuite {name}".
inline Error unsupported_ciphersuite(std::string_view name) {
  return Error::composed("unsupported ciphersuite " + std::string(name));
}

}  // namespace corvane::groupbase
