/*
 * Builds the service tests' inputs from fixed seeds and a fixed clock. make_device signs a
 * certificate with the authority's seed, and the device's identity and seed then go into
 * create_group and key_package, which produce real MLS objects. message_bytes and group_info_bytes
 * turn these into the bytes a device would post, and rules() gives the service settings that
 * accept them. A test gets a refusal by changing one input, so the defaults here have to stay
 * valid together.
 */
#pragma once

// Devices certified by a test authority, real MLS groups made by them, and the service's rules, for
// the service tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "groupbase/certificate_authority.h"
#include "keys/base64.h"
#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/extensions.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/group_info_auth.h"
#include "mls/schedule/suite.h"
#include "service/posted.h"
#include "service/service_group.h"
#include "service/service_types.h"

namespace corvane::service::testing {

// This constant and the two after it are one instant in seconds, milliseconds and text, and have
// to be changed together. The MLS calls take seconds, while ServiceRules takes milliseconds.
inline constexpr uint64_t kNowSeconds = 1'700'000'000;
// Widened before multiplying: 1,700,000,000 fits a 32-bit int, but a thousand times that does not.
inline constexpr int64_t kNowMillis = int64_t{1'700'000'000} * 1000;
inline constexpr std::string_view kNowText = "2023-11-14T22:13:20Z";  // kNowSeconds
inline constexpr std::string_view kFuture = "2099-01-01T00:00:00Z";
// Signs the certificates, while kServiceSeed signs the service's proposals. rules() holds the
// public halves of both.
inline const crypto::Bytes kAuthoritySeed(32, 0xa1);
inline const crypto::Bytes kServiceSeed(32, 0x5e);

inline crypto::Bytes public_key(crypto::ByteView seed) { return *crypto::ed25519_public_key(seed); }

inline ServiceRules rules(groupbase::Suite suite = groupbase::Suite::Classic) {
  return {groupbase::CertificateAuthority{"corvane", "org-1", public_key(kAuthoritySeed)}, public_key(kServiceSeed),
          kNowMillis, suite};
}

// The identity is the encoded signed certificate. It becomes the basic credential of the device's
// leaf and of its key packages, and its key is the one derived from the seed.
struct TestDevice {
  std::string user;
  std::string device;
  crypto::SecretBytes seed;
  crypto::Bytes identity;

  [[nodiscard]] crypto::Bytes signature_key() const { return public_key(seed.view()); }
  [[nodiscard]] mls::MemberIdentity member() const {
    return {mls::Credential::basic(identity), mls::default_capabilities(), {}};
  }
};

// The defaults describe a certificate that rules() accepts. A test overrides the one field it is
// about, such as {.org = "org-2"}, and leaves the rest valid.
struct CertificateOptions {
  std::string expires = std::string(kFuture);
  std::string org = "org-1";
  std::string product = "corvane";
};

// A device whose Ed25519 seed is 32 bytes of `seed_byte`, certified by the test authority.
inline TestDevice make_device(std::string user, std::string device, uint8_t seed_byte,
                              const CertificateOptions& options = {}) {
  // The seed byte alone decides the key: two devices made with the same byte share a key, and one
  // device id made with two bytes stands for a device certified again under a new key.
  crypto::SecretBytes seed(crypto::Bytes(32, seed_byte));
  const groupbase::DeviceCertificate cert{1,
                                          options.product,
                                          options.org,
                                          user,
                                          device,
                                          "user",
                                          keys::to_b64url(public_key(seed.view())),
                                          "2020-01-01T00:00:00Z",
                                          options.expires};
  // Signed with the authority's seed whatever the options say. A certificate for another org or
  // product thus has a good signature and is refused for its contents.
  const groupbase::SignedCertificate signed_cert{
      cert, keys::to_b64url(*crypto::ed25519_sign(kAuthoritySeed, groupbase::certificate_bytes(cert)))};
  return {std::move(user), std::move(device), std::move(seed), groupbase::encode_credential_identity(signed_cert)};
}

// A list of one, so the service is at index 0. A test can pass another identity to pair the right
// key with the wrong name.
inline mls::Extension sender_extension(crypto::ByteView seed, std::string_view identity = kServiceIdentity) {
  return mls::make_extension(
             mls::ExternalSenders{{mls::ExternalSender{
                 public_key(seed), mls::Credential::basic(crypto::Bytes(identity.begin(), identity.end()))}}})
      .value();
}

// The providers are static locals, built on first use, so the returned reference stays valid for
// the rest of the run.
inline const mls::SuiteProvider& provider(groupbase::Suite suite) {
  static const mls::SuiteProvider classic =
      *mls::SuiteProvider::of(groupbase::Suite(groupbase::Suite::Classic).cipher_suite());
  static const mls::SuiteProvider post_quantum =
      *mls::SuiteProvider::of(groupbase::Suite(groupbase::Suite::PostQuantum).cipher_suite());
  return suite.post_quantum() ? post_quantum : classic;
}

// Leaves the group at epoch 0 with the creator as its one member. By default it names the service
// as external sender, which the import requires; pass an empty list to get a group without it.
inline mls::Group create_group(const TestDevice& creator, groupbase::Suite suite = groupbase::Suite::Classic,
                               std::vector<mls::Extension> extensions = {sender_extension(kServiceSeed)},
                               crypto::Bytes group_id = {0x72, 0x6f, 0x6f, 0x6d}) {
  auto group = mls::Group::create(provider(suite), std::move(group_id), creator.member(),
                                  mls::key_package_lifetime(kNowSeconds), creator.seed.view(), std::move(extensions));
  EXPECT_TRUE(group) << group.error().message();
  return std::move(group).value();
}

// Wraps the body in an MlsMessage before encoding, so the bytes state which kind of message they
// hold. That is how a GroupInfo posted as a key package can be told apart.
template <class T>
crypto::Bytes message_bytes(T body) {
  return mls::encode_bytes(mls::MlsMessage{std::move(body)}).value();
}

inline crypto::Bytes encoded(const mls::MlsMessage& message) { return mls::encode_bytes(message).value(); }

// With with_tree false the GroupInfo comes without its ratchet tree, which an import refuses.
inline crypto::Bytes group_info_bytes(const mls::Group& group, const TestDevice& signer, bool with_tree = true) {
  return message_bytes(group.group_info(signer.seed.view(), with_tree).value());
}

// `group_info` (an encoded GroupInfo) with its external_pub extension replaced by `data`, or
// dropped when `data` is absent, and signed again by `signer`.
inline crypto::Bytes with_external_pub(const crypto::Bytes& group_info, const TestDevice& signer,
                                       std::optional<crypto::Bytes> data) {
  auto info = std::get<mls::GroupInfo>(mls::decode_mls_message(group_info).value().body);
  // The old extension goes first, so that the result holds at most one.
  std::erase_if(info.extensions,
                [](const mls::Extension& e) { return e.extension_type == mls::ExtensionType::ExternalPub; });
  if (data) info.extensions.push_back({mls::ExtensionType::ExternalPub, std::move(*data)});
  // Taken from the GroupInfo itself, so the helper works for a group of either suite.
  const auto& suite = *mls::SuiteProvider::of(info.group_context.cipher_suite);
  // The signature covers the extensions. Without signing again, a test would meet a bad signature
  // instead of the external_pub check.
  EXPECT_TRUE(mls::sign_group_info(suite, info, signer.seed.view()));
  return message_bytes(std::move(info));
}

inline mls::KeyPackageBundle key_package(const TestDevice& device, groupbase::Suite suite = groupbase::Suite::Classic) {
  mls::KeyPackageOptions options;
  options.credential = mls::Credential::basic(device.identity);
  // Valid around the fixture's clock, not the real one, so the package does not expire as time
  // goes by.
  options.lifetime = mls::key_package_lifetime(kNowSeconds);
  auto bundle = mls::build_key_package(provider(suite), device.seed.view(), std::move(options));
  EXPECT_TRUE(bundle) << bundle.error().message();
  return std::move(bundle).value();
}

// The key packages validated for their own suite at kNowSeconds, as a committer validates what it
// adds.
inline mls::CommitRequest adding(const std::vector<mls::KeyPackage>& adds) {
  mls::CommitRequest request;
  for (const mls::KeyPackage& key_package : adds) {
    auto valid = mls::validate_key_package(*mls::SuiteProvider::of(key_package.cipher_suite),
                                           mls::KeyPackageIn(key_package), mls::KeyPackageRules{kNowSeconds, {}, {}});
    EXPECT_TRUE(valid) << valid.error().message();
    // A package that fails validation is recorded as a test failure and left out of the request.
    if (valid) request.adds.push_back(std::move(*valid));
  }
  // In seconds, unlike the now of ServiceRules.
  request.rules.now = kNowSeconds;
  return request;
}

inline mls::CommitRequest removing(std::vector<mls::LeafIndex> removes) {
  mls::CommitRequest request;
  request.removes = std::move(removes);
  request.rules.now = kNowSeconds;
  return request;
}

// Posts the GroupInfo under the creator's own device id, since an import by any other device is
// refused.
inline ServiceGroup import_group(const mls::Group& group, const TestDevice& creator,
                                 const ServiceRules& service_rules = rules()) {
  auto imported = ServiceGroup::import(group_info_bytes(group, creator), creator.device, service_rules);
  EXPECT_TRUE(imported) << imported.error().reason;
  return std::move(imported->group);
}

}  // namespace corvane::service::testing
