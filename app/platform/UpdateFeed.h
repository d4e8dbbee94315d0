#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"

namespace corvane::app::platform {

// The signed update feed: the newest build, the system it needs, and its archive's address, size
// and SHA-256, with an Ed25519 signature over those facts (not over the notes).
struct UpdateFeed {
  std::string product;
  std::string version;
  std::int64_t build = 0;
  std::string minimumSystemVersion;
  std::string url;  // absolute, kept exactly as received
  std::int64_t size = 0;
  std::string sha256;
  std::optional<std::string> notes;
  std::string signature;  // base64url, no padding

  // The first line of the signed text.
  static constexpr std::string_view label = "Corvane Chat update feed for Linux, version 1";

  // Eight lines joined by line feeds: the label, product, version, build, minimumSystemVersion,
  // url, size and the lower-cased sha256.
  std::string signedMessage() const;
  // True when a signed field holds a line break, which would let two feeds share a signed text.
  bool hasLineBreakInSignedField() const;

  // A copy signed with a raw 32-byte Ed25519 private key, for whoever publishes the feed. Throws
  // std::runtime_error when signing fails (a bad key, a line break in a signed field).
  UpdateFeed signedWith(const kit::Bytes& privateKey) const;

  // The nine keys in order ("notes" only when present).
  std::string json() const;
  // Throws UpdateFeedDecodingError for a missing required key, a value of the wrong type (build
  // and size must be integers) or a "url" that is not an absolute URL.
  static UpdateFeed decode(std::string_view json);

  bool operator==(const UpdateFeed&) const = default;
};

}  // namespace corvane::app::platform
