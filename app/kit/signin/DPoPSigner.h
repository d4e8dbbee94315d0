#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/KitClock.h"

namespace corvane::app::kit {

// Makes the "DPoP" proof of one request.
class DPoPSigner {
 public:
  virtual ~DPoPSigner() = default;
  virtual std::string proof(const std::string& method, const std::string& url,
                            const std::optional<std::string>& accessToken,
                            const std::optional<std::string>& nonce) const = 0;
};

struct StoredDPoPKey {
  Bytes data;
  bool isEnclave = false;
};

// Where a signer keeps its private key, one per tag.
class DPoPKeyStore {
 public:
  virtual ~DPoPKeyStore() = default;
  // Absent when nothing is stored under the tag.
  virtual std::optional<StoredDPoPKey> load(const std::string& tag) = 0;
  // Fails when the tag already holds a key: delete it first.
  virtual void save(const std::string& tag, const Bytes& data, bool isEnclave) = 0;
  virtual void remove(const std::string& tag) noexcept = 0;
};

// A P-256 key of this device, in software (this platform offers no hardware key), restored from
// the store or made and saved on first use.
class DeviceKeyDPoPSigner final : public DPoPSigner {
 public:
  // Throws what the store throws, or std::runtime_error for a stored key that cannot be restored
  // (a hardware key among them); a key that cannot be restored is never replaced.
  DeviceKeyDPoPSigner(const std::string& tag, DPoPKeyStore& keyStore, const KitClock& clock);
  ~DeviceKeyDPoPSigner() override;

  // "kty", "crv", "x" and "y" of the public key.
  std::map<std::string, std::string> jwk() const;
  // RFC 7638: base64url of the SHA-256 of {"crv":..,"kty":..,"x":..,"y":..}.
  std::string thumbprint() const;

  // A compact JWS (ES256, raw r||s signature). The "htu" is the URL without query or fragment.
  std::string proof(const std::string& method, const std::string& url, const std::optional<std::string>& accessToken,
                    const std::optional<std::string>& nonce) const override;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  const KitClock& clock_;
};

}  // namespace corvane::app::kit
