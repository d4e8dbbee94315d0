#pragma once

// Devices and an authority for the room benchmarks: certified devices whose seeds follow from an
// index, so that rooms of any size are quick to set up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "bench_must.h"
#include "crypto/bytes.h"
#include "crypto/ed25519.h"
#include "crypto/secret_bytes.h"
#include "groupbase/certificate.h"
#include "groupbase/certificate_authority.h"
#include "keys/base64.h"
#include "room/credential.h"
#include "room/device.h"

namespace corvane::room::bench {

using corvane::bench::must;

inline constexpr int64_t kNow = 1'750'000'000'000;
inline constexpr uint64_t kNowSeconds = 1'750'000'000;
inline const crypto::Bytes kAuthoritySeed(32, 0xa1);
inline const crypto::Bytes kServiceSeed(32, 0x5e);

inline groupbase::CertificateAuthority bench_authority() {
  return {"corvane", "org-1", must(crypto::ed25519_public_key(kAuthoritySeed))};
}

// Device `index` of user `index`, certified by the bench authority; `tag` tells the seeds of
// different benchmarks apart.
inline Device bench_device(uint32_t index, uint8_t tag) {
  crypto::Bytes seed_bytes(32, 0x00);
  for (size_t i = 0; i < 4; ++i) seed_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
  seed_bytes[31] = tag;
  crypto::SecretBytes seed(std::move(seed_bytes));
  const std::string user = "user-" + std::to_string(index);
  const std::string device = "device-" + std::to_string(index);
  const groupbase::DeviceCertificate cert{1,
                                          "corvane",
                                          "org-1",
                                          user,
                                          device,
                                          "user",
                                          keys::to_b64url(must(crypto::ed25519_public_key(seed.view()))),
                                          "2025-01-01T00:00:00Z",
                                          "2099-01-01T00:00:00Z"};
  const groupbase::SignedCertificate signed_certificate{
      cert, keys::to_b64url(must(crypto::ed25519_sign(kAuthoritySeed, groupbase::certificate_bytes(cert))))};
  return {user, device, std::move(seed), groupbase::encode_credential_identity(signed_certificate)};
}

}  // namespace corvane::room::bench
