#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <variant>

#include "crypto/error.h"
#include "keys/error.h"

// The account client's error: a plain value with a stable display text and no underlying cause.
namespace corvane::account {

class AccountError {
 public:
  // The cases in their fixed order.
  enum class Kind {
    Keys,     // a key-library error, shown with its own text
    Crypto,   // a primitives error, shown with its own text
    State,    // a text: "unexpected answer: …", "{} isn't base64url", a host failure's reason
    Storage,  // a text from the store, shown as "storage: {}"
    Refused,  // a sentence for the person, shown unchanged
    Http,     // a failed answer: its status and the reason to show
  };

  AccountError(keys::Error error) : kind_(Kind::Keys), detail_(std::move(error)) {}      // NOLINT
  AccountError(crypto::Error error) : kind_(Kind::Crypto), detail_(std::move(error)) {}  // NOLINT
  static AccountError state(std::string text) { return AccountError(Kind::State, 0, std::move(text)); }
  static AccountError storage(std::string text) { return AccountError(Kind::Storage, 0, std::move(text)); }
  static AccountError refused(std::string text) { return AccountError(Kind::Refused, 0, std::move(text)); }
  static AccountError http(std::uint16_t status, std::string reason) {
    return AccountError(Kind::Http, status, std::move(reason));
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

  // The display text: the wrapped error's text, the text itself, "storage: {}" with the store's
  // text, or an HTTP failure's reason alone.
  [[nodiscard]] std::string message() const;

  // The text the application is given with the case (the session maps Keys and Crypto to its
  // crypto case): as message(), except that Storage gives the store's text without the prefix.
  [[nodiscard]] std::string reason() const;

  // The HTTP status of an Http failure; 0 for the other cases.
  [[nodiscard]] std::uint16_t status() const noexcept { return status_; }

  // The wrapped error of a Keys or Crypto failure; nullptr for the other cases.
  [[nodiscard]] const keys::Error* keys_error() const noexcept { return std::get_if<keys::Error>(&detail_); }
  [[nodiscard]] const crypto::Error* crypto_error() const noexcept { return std::get_if<crypto::Error>(&detail_); }

  friend bool operator==(const AccountError&, const AccountError&) = default;

 private:
  AccountError(Kind kind, std::uint16_t status, std::string text)
      : kind_(kind), status_(status), detail_(std::move(text)) {}

  Kind kind_;
  std::uint16_t status_ = 0;
  std::variant<std::string, keys::Error, crypto::Error> detail_;
};

// For test failure messages: the case and its display text, e.g. Http(500) "R".
std::ostream& operator<<(std::ostream& out, const AccountError& error);

template <class T>
using Result = std::expected<T, AccountError>;

// A refusal with a sentence for the person, carried unchanged ("This device is not linked.").
inline AccountError refused(std::string text) { return AccountError::refused(std::move(text)); }

}  // namespace corvane::account
