#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/platform/UpdateFeed.h"

namespace corvane::app::platform {

// Decides whether a feed may be trusted: our product, an archive address on the maker's own https
// host, and a valid signature by one of our public keys.
class UpdateVerifier {
 public:
  // `publicKeys`: Ed25519 public keys (32 bytes) as base64url or base64 text. Throws
  // UpdateError::badKey for text that does not decode or an empty list, and UpdateKeyError for
  // bytes that are not a key.
  UpdateVerifier(std::string product, const std::vector<std::string>& publicKeys, std::string makerDomain);
  ~UpdateVerifier();
  UpdateVerifier(UpdateVerifier&&) noexcept;
  UpdateVerifier& operator=(UpdateVerifier&&) noexcept;

  // Never throws: every problem gives false.
  bool verify(const UpdateFeed& feed) const;
  // "https://" exactly, then the maker's domain exactly as the host (no subdomain, letter case or
  // escapes), judged on the url's own text.
  bool isTrustedURL(const std::string& url) const;

  const std::string& product() const noexcept { return product_; }

 private:
  struct Keys;
  std::string product_;
  std::string makerDomain_;
  std::unique_ptr<Keys> keys_;
};

}  // namespace corvane::app::platform
