#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::app::kit {

// The error of the whole sign-in module: configuration, browser sign-in, the session and the
// device grant. It carries no sentence for a user; the application words it.
class AuthError : public std::runtime_error {
 public:
  enum class Kind {
    authorizationFailed,
    invalidResponse,
    notSignedIn,
    sessionEnded,
    refreshUnavailable,
    cancelled,
    accountChanged,
  };

  static AuthError authorizationFailed(std::string error, std::optional<std::string> description);
  static AuthError invalidResponse(std::string what);
  static AuthError notSignedIn() { return AuthError(Kind::notSignedIn); }
  static AuthError sessionEnded() { return AuthError(Kind::sessionEnded); }
  static AuthError refreshUnavailable() { return AuthError(Kind::refreshUnavailable); }
  static AuthError cancelled() { return AuthError(Kind::cancelled); }
  static AuthError accountChanged() { return AuthError(Kind::accountChanged); }

  Kind kind() const noexcept { return kind_; }
  // authorizationFailed's "error", or invalidResponse's text; empty for the other cases.
  const std::string& text() const noexcept { return text_; }
  // authorizationFailed's description.
  const std::optional<std::string>& description() const noexcept { return description_; }

  bool operator==(const AuthError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && description_ == other.description_;
  }

 private:
  explicit AuthError(Kind kind, std::string text = {}, std::optional<std::string> description = {});

  Kind kind_;
  std::string text_;
  std::optional<std::string> description_;
};

}  // namespace corvane::app::kit
