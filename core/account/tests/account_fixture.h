#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/testing/fake_account_transport.h"
#include "account/testing/faulty_store.h"
#include "crypto/secret_bytes.h"
#include "keys/base64.h"
#include "keys/membership_key.h"
#include "keys/signing.h"

// Members' keys as published, and an Account for "corvane" / org-1 / alice / device d1 over a fake transport and a
// store whose writes can be made to fail.
namespace corvane::account::testing {

inline crypto::SecretBytes device_seed() {
  crypto::SecretBytes seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed.span()[i] = static_cast<std::uint8_t>(i + 1);
  return seed;
}

struct AccountFixture {
  std::shared_ptr<FakeAccountTransport> transport = std::make_shared<FakeAccountTransport>();
  std::shared_ptr<FaultyStore> store = std::make_shared<FaultyStore>();
  Account account{AccountContext{"corvane", "org-1", "alice", "d1", "sigkey", transport, store, device_seed()}};
};

// One version of a member's membership key: its published signing key and a signer.
struct MemberKey {
  std::string user;
  std::uint64_t version = 0;
  keys::MembershipSecret secret;

  static MemberKey make(std::string user, std::uint64_t version) {
    auto secret = keys::new_membership_key(version, false);
    EXPECT_TRUE(secret.has_value());
    return {std::move(user), version, std::move(*secret)};
  }
  [[nodiscard]] std::string public_key() const { return keys::to_b64url(secret.public_key); }
  [[nodiscard]] std::string signing_key() const {
    return keys::to_b64url(keys::membership_signing_key(secret).value());
  }

  // This key as published, signed by `signer` (by itself when none) in org-1 of "corvane".
  [[nodiscard]] PublishedKey published(const MemberKey* signer = nullptr) const {
    const MemberKey& by = signer ? *signer : *this;
    const std::string text = membership_key_bytes("corvane", "org-1", user, public_key(), signing_key(), version);
    const auto sig = keys::sign(by.secret.sign_seed.view(), crypto::as_bytes(text));
    EXPECT_TRUE(sig.has_value());
    return {user, version, public_key(), signing_key(), user, keys::to_b64url(*sig)};
  }
};

}  // namespace corvane::account::testing
