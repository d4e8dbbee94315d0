/*
 * Composes the what() text once, at construction, from kind and detail, which stay stored apart
 * from it so that comparing errors parses no text.
 */
#include "app/platform/UpdateError.h"

namespace corvane::app::platform {

namespace {

std::string describe(UpdateError::Kind kind, const std::string& detail) {
  const char* name = "";
  switch (kind) {
    case UpdateError::Kind::needsNewerSystem: name = "needsNewerMacOS"; break;
    case UpdateError::Kind::downloadFailed: name = "downloadFailed"; break;
    case UpdateError::Kind::bundleIdentityInvalid: name = "codeSignatureInvalid"; break;
    case UpdateError::Kind::installFailed: name = "installFailed"; break;
    // The kinds from here on carry no detail, so their text has no brackets: badKey, against
    // downloadFailed("archive").
    case UpdateError::Kind::badKey: return "badKey";
    case UpdateError::Kind::badSignature: return "badSignature";
    case UpdateError::Kind::checksumMismatch: return "checksumMismatch";
  }
  return std::string(name) + "(\"" + detail + "\")";
}

}  // namespace

// The base class is initialised before detail_, so describe reads the detail before it is moved
// from.
UpdateError::UpdateError(Kind kind, std::string detail)
    : std::runtime_error(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

}  // namespace corvane::app::platform
