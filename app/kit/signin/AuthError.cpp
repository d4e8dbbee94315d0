/*
 * Builds the sign-in errors: each keeps its kind, text and description for code that compares or
 * words them, and gives runtime_error a short line for what().
 */
#include "app/kit/signin/AuthError.h"

#include <utility>

namespace corvane::app::kit {
namespace {

// Only two kinds carry a text into the line; the description is not passed in and so never shows
// up in what().
std::string logText(AuthError::Kind kind, const std::string& text) {
  switch (kind) {
    case AuthError::Kind::authorizationFailed: return "authorization failed: " + text;
    case AuthError::Kind::invalidResponse: return "invalid response: " + text;
    case AuthError::Kind::notSignedIn: return "not signed in";
    case AuthError::Kind::sessionEnded: return "session ended";
    case AuthError::Kind::refreshUnavailable: return "refresh unavailable";
    case AuthError::Kind::cancelled: return "cancelled";
    case AuthError::Kind::accountChanged: return "account changed";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new kind is not handled.
  return "sign-in error";
}

}  // namespace

// The base class is initialised before the members, so logText reads `text` before it is moved
// into text_.
AuthError::AuthError(Kind kind, std::string text, std::optional<std::string> description)
    : std::runtime_error(logText(kind, text)),
      kind_(kind),
      text_(std::move(text)),
      description_(std::move(description)) {}

AuthError AuthError::authorizationFailed(std::string error, std::optional<std::string> description) {
  return AuthError(Kind::authorizationFailed, std::move(error), std::move(description));
}

AuthError AuthError::invalidResponse(std::string what) { return AuthError(Kind::invalidResponse, std::move(what)); }

}  // namespace corvane::app::kit
