#pragma once

#include <stdexcept>
#include <string>

namespace corvane::app::platform {

// The updater's own failures. what() reads like the case: installFailed("archive must hold one
// app"), badSignature. Two cases keep the display names their texts have always had:
// needsNewerSystem reads "needsNewerMacOS(...)", bundleIdentityInvalid "codeSignatureInvalid(...)".
class UpdateError : public std::runtime_error {
 public:
  enum class Kind {
    needsNewerSystem,       // carries the feed's minimumSystemVersion
    downloadFailed,         // "feed HTTP <status>" or "archive"
    bundleIdentityInvalid,  // "unreadable", "requirement" or "OSStatus -67050" (a mismatch)
    installFailed,          // "archive must hold one app", an entry refused, or the system's text
    badKey,
    badSignature,
    checksumMismatch,
  };

  // The running system is older than the feed's minimum.
  static UpdateError needsNewerSystem(std::string minimum) { return {Kind::needsNewerSystem, std::move(minimum)}; }
  static UpdateError downloadFailed(std::string what) { return {Kind::downloadFailed, std::move(what)}; }
  // The new bundle's "bundle.json" cannot be read ("unreadable"), or ours names no id or team
  // ("requirement").
  static UpdateError bundleIdentityInvalid(std::string what) { return {Kind::bundleIdentityInvalid, std::move(what)}; }
  // The new bundle names another id or team than ours; the detail is the status text reports and
  // tests have always carried for it.
  static UpdateError bundleIdentityMismatch() { return {Kind::bundleIdentityInvalid, "OSStatus -67050"}; }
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
