#pragma once

// Devices with certificates of one authority, and MLS groups for them, for the room tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/clock.h"
#include "groupbase/suite.h"
#include "keys/base64.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/schedule/suite.h"
#include "room/device.h"
#include "room/saved_state.h"

namespace corvane::room::testing {

inline const crypto::Bytes kAuthoritySeed(32, 0xa1);

inline groupbase::CertificateAuthority authority() {
  return {"corvane", "org-1", *crypto::ed25519_public_key(kAuthoritySeed)};
}

// The time the test rooms read when they are handed none (Unix ms): June 2025, inside every test
// certificate's validity.
inline constexpr int64_t kTestClockMillis = 1'750'000'000'000;

inline groupbase::Clock test_clock() { return groupbase::fixed_clock(kTestClockMillis); }

// The service's signing seed: it is every test group's first external sender.
inline const crypto::Bytes kServiceSeed(32, 0x5e);

inline crypto::Bytes service_key() { return *crypto::ed25519_public_key(kServiceSeed); }

// A device of `user` whose seed is 32 bytes of `seed_byte`, its certificate signed by the
// authority's key for `org` (another organisation's device when it is not "org-1") and expiring at
// `expires_at`.
inline Device make_device(std::string user, std::string device, uint8_t seed_byte, std::string org = "org-1",
                          std::string expires_at = "2099-01-01T00:00:00Z") {
  crypto::SecretBytes seed(crypto::Bytes(32, seed_byte));
  const groupbase::DeviceCertificate cert{1,
                                          "corvane",
                                          std::move(org),
                                          user,
                                          device,
                                          "user",
                                          keys::to_b64url(*crypto::ed25519_public_key(seed.view())),
                                          "2025-01-01T00:00:00Z",
                                          std::move(expires_at)};
  groupbase::SignedCertificate signed_certificate{
      cert, keys::to_b64url(*crypto::ed25519_sign(kAuthoritySeed, groupbase::certificate_bytes(cert)))};
  return {std::move(user), std::move(device), std::move(seed),
          groupbase::encode_credential_identity(signed_certificate)};
}

// A one-member group at epoch 0 created by `device`.
inline mls::Group make_group(const Device& device, groupbase::Suite suite, crypto::Bytes group_id) {
  const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
  mls::MemberIdentity identity{mls::Credential::basic(device.certificate), mls::default_capabilities(), {}};
  auto group = mls::Group::create(*provider, std::move(group_id), identity, mls::key_package_lifetime(1'700'000'000),
                                  device.seed.view(), {});
  return std::move(*group);
}

// The key package an encoded message carries, validated for its own suite at `now` (Unix seconds),
// as a committer validates what it adds.
inline mls::ValidKeyPackage valid_key_package(crypto::ByteView message, uint64_t now) {
  auto in = mls::KeyPackageIn::from_message(message);
  EXPECT_TRUE(in) << in.error().message();
  const auto provider = mls::SuiteProvider::of(in->unverified().cipher_suite);
  auto valid = mls::validate_key_package(*provider, std::move(*in), mls::KeyPackageRules{now, {}, {}});
  EXPECT_TRUE(valid) << valid.error().message();
  return std::move(valid).value();
}

// The unpacked saved state of a room that holds `group` (written to its storage) and `keys`.
inline crypto::SecretBytes saved_with_group(std::string_view room, const mls::Group& group, const Keys& keys) {
  mls::Storage storage;
  (void)group.save(storage);
  return saved_room_json(room, group.group_id(), groupbase::dump_storage(storage), keys);
}

}  // namespace corvane::room::testing
