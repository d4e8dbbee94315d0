#pragma once

#include <stdexcept>
#include <string>

namespace corvane::app::platform {

// The updater's own failures. what() reads like the case: installFailed("archive must hold one
// app"), badSignature.
class UpdateError : public std::runtime_error {
 public:
  enum class Kind {
    needsNewerMacOS,       // carries the feed's minimumSystemVersion
    downloadFailed,        // "feed HTTP <status>" or "archive"
    codeSignatureInvalid,  // "unreadable", "requirement" or "OSStatus <status>"
    installFailed,         // "archive must hold one app", an entry refused, or the system's text
    badKey,
    badSignature,
    checksumMismatch,
  };

  static UpdateError needsNewerMacOS(std::string minimum) { return {Kind::needsNewerMacOS, std::move(minimum)}; }
  static UpdateError downloadFailed(std::string what) { return {Kind::downloadFailed, std::move(what)}; }
  static UpdateError codeSignatureInvalid(std::string what) { return {Kind::codeSignatureInvalid, std::move(what)}; }
  static UpdateError installFailed(std::string what) { return {Kind::installFailed, std::move(what)}; }
  static UpdateError badKey() { return {Kind::badKey, {}}; }
  static UpdateError badSignature() { return {Kind::badSignature, {}}; }
  static UpdateError checksumMismatch() { return {Kind::checksumMismatch, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The carried text; empty for the cases that carry none.
  const std::string& detail() const noexcept { return detail_; }

  bool operator==(const UpdateError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  UpdateError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
};

// The key a verifier was given is not an Ed25519 public key (wrong length); the library's text.
class UpdateKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An update feed that does not decode.
class UpdateFeedDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvane::app::platform
