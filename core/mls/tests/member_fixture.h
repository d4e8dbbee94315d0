#pragma once

// Members for the message, Welcome and key package tests: a signature key, a basic credential,
// and key packages built with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/secret_bytes.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/messages/credential.h"
#include "mls/schedule/suite.h"

// Its own namespace: other test helpers of this binary live in mls::test, and two inline
// definitions of one name there would silently merge at link time.
namespace corvane::mls::fixture {

// A fixed "current time" (seconds), so that lifetimes do not depend on the clock.
inline constexpr uint64_t kNow = 1'700'000'000;

inline constexpr CipherSuite kClassic = CipherSuite::X25519Aes128GcmSha256Ed25519;
inline constexpr CipherSuite kPostQuantum = CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519;

inline SuiteProvider provider(CipherSuite suite) { return SuiteProvider::of(suite).value(); }

inline std::string suite_name(const ::testing::TestParamInfo<CipherSuite>& info) {
  return info.param == kClassic ? "Classic" : "PostQuantum";
}

struct TestMember {
  crypto::SecretBytes signature_seed;
  Bytes signature_key;
  Credential credential;
};

inline TestMember make_member(std::string_view identity) {
  TestMember member{crypto::ed25519_new_seed(), {}, Credential::basic(crypto::to_bytes(crypto::as_bytes(identity)))};
  member.signature_key = crypto::ed25519_public_key(member.signature_seed.view()).value();
  return member;
}

inline KeyPackageOptions key_package_options(const TestMember& member) {
  KeyPackageOptions options;
  options.credential = member.credential;
  options.lifetime = key_package_lifetime(kNow);
  return options;
}

inline KeyPackageBundle make_key_package(const SuiteProvider& suite, const TestMember& member) {
  auto bundle = build_key_package(suite, member.signature_seed.view(), key_package_options(member));
  EXPECT_TRUE(bundle) << bundle.error().message();
  return std::move(bundle.value());
}

}  // namespace corvane::mls::fixture
