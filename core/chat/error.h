#pragma once

#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "account/account_error.h"
#include "crypto/error.h"
#include "keys/error.h"
#include "room/error.h"

// The chat client's one error type: a plain value with a stable display text. Transport and store
// failures, and every answer that did not read, arrive as the account client's error and are
// carried unchanged.
namespace corvane::chat {

// Why the socket connection is gone, each shown as its own State text (see kClosed and the rest).
enum class LostConnection { Closed, TimedOut, Disconnected, NotConnected };

class Error {
 public:
  // The cases in their fixed order.
  enum class Kind {
    Core,     // a room-library error, shown with its own text
    Account,  // an account-client error: transport, store, "unexpected answer: {}", base64url
    Keys,     // a key-library error
    Crypto,   // a primitives error
    State,    // the client's own message, shown unchanged
    Storage,  // shown as "storage: {}"
    Refused,  // a refusal by the service ("code:{code} {message}"), shown unchanged
  };

  Error(room::Error error) : kind_(Kind::Core), detail_(std::move(error)) {}               // NOLINT
  Error(account::AccountError error) : kind_(Kind::Account), detail_(std::move(error)) {}  // NOLINT
  Error(keys::Error error) : kind_(Kind::Keys), detail_(std::move(error)) {}               // NOLINT
  Error(crypto::Error error) : kind_(Kind::Crypto), detail_(std::move(error)) {}           // NOLINT
  // A State message; one of the four texts of a lost connection counts as that loss.
  static Error state(std::string message);
  // State with the loss's own text.
  static Error lost(LostConnection reason);
  static Error storage(std::string message) { return Error(Kind::Storage, std::move(message)); }
  // A refusal, shown as given; one of the form "code:{code} {message}" carries the service's code.
  static Error refused(std::string message);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The display text.
  [[nodiscard]] std::string message() const;
  // As message(), but a Storage failure gives the store's text without the "storage: " prefix.
  [[nodiscard]] std::string reason() const;
  // The carried account-client error of an Account failure; nullptr for the other cases.
  [[nodiscard]] const account::AccountError* account_error() const noexcept {
    return std::get_if<account::AccountError>(&detail_);
  }
  // The service's code of a coded refusal; none for every other error.
  [[nodiscard]] const std::optional<std::string>& refusal_code() const noexcept { return code_; }
  // How the connection was lost, for a lost connection; none for every other error.
  [[nodiscard]] std::optional<LostConnection> lost_connection() const noexcept { return lost_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), detail_(std::move(text)) {}

  Kind kind_;
  std::variant<std::string, room::Error, account::AccountError, keys::Error, crypto::Error> detail_;
  // Read from the text once, when the error is made.
  std::optional<std::string> code_;
  std::optional<LostConnection> lost_;
};

template <class T>
using Result = std::expected<T, Error>;

// For test failure messages: the case and its display text.
std::ostream& operator<<(std::ostream& out, const Error& error);

// Error::State with `message`.
[[nodiscard]] inline Error state(std::string message) { return Error::state(std::move(message)); }

// The four messages that mean the socket connection is gone.
inline constexpr std::string_view kClosed = "closed";
inline constexpr std::string_view kTimedOut = "timed out";
inline constexpr std::string_view kDisconnected = "disconnected";
inline constexpr std::string_view kNotConnected = "not connected";

// The service's code of a refusal "code:{code} {message}": the text after "code:" up to the first
// space (the whole rest without one). Absent for every other error.
[[nodiscard]] std::optional<std::string> error_code(const Error& error);

// A lost connection: exactly Error::State "closed", "timed out", "disconnected" or "not connected".
[[nodiscard]] bool lost_connection(const Error& error);

// A refused answer of the service as `text`: one that says to come back later (5xx, 429) keeps its
// status, so that a caller can tell it from a refusal and try again; any other is State `text`.
[[nodiscard]] Error unavailable(std::string text, std::uint16_t status);

// Worth trying again later: a lost connection, an HTTP failure with status 0, 429 or 500 and above,
// or a refusal coded "stale-epoch" or "rate-limited".
[[nodiscard]] bool transient(const Error& error);

}  // namespace corvane::chat
