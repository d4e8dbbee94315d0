// Building key packages on both suites and validating incoming ones: what this client advertises,
// that a built key package validates and its private keys fit its public keys, and one refusal per
// rule of key package and leaf node validation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/tests/member_fixture.h"

namespace corvane::mls {
namespace {

using fixture::kNow;

// Exercises key packages from both ends: what the builder puts into them, and what validation
// accepts or refuses. Most tests build a package for Alice, alter one property, and compare the
// refusal's exact text, so a refusal by some other rule does not pass. An incoming package travels
// as a KeyPackageIn and becomes a ValidKeyPackage only through validate_key_package, which is
// given the time, an optional lifetime limit and the group's extensions. Altered packages are
// signed again unless a signature is the subject. The constant here follows the GREASE pattern and
// plays the unknown extension type.
constexpr auto kGreaseExtension = static_cast<ExtensionType>(0x0a0a);

// Vector equality pins the order as well as the content, so a suite that is added, dropped or
// moved has to be changed here too.
TEST(KeyPackageDefaults, CapabilitiesAreExactlyTheAdvertisedSet) {
  const Capabilities capabilities = default_capabilities();
  EXPECT_EQ(capabilities.versions, std::vector{ProtocolVersion::Mls10});
  // Converted to numbers so that the expected list can be written as the values that go over the
  // wire.
  std::vector<uint16_t> suites;
  for (CipherSuite suite : capabilities.cipher_suites) suites.push_back(static_cast<uint16_t>(suite));
  EXPECT_EQ(suites, (std::vector<uint16_t>{0x0001, 0x0002, 0x0003, 0x004D, 0x0042, 0x0906, 0x004E, 0x004F, 0x0050,
                                           0x0052, 0x0051, 0x0907, 0xF042}));
  EXPECT_TRUE(capabilities.extensions.empty());
  EXPECT_TRUE(capabilities.proposals.empty());
  // A credential type has to be listed even when it is the basic one, unlike the default extension
  // and proposal types, whose lists stay empty above.
  EXPECT_EQ(capabilities.credentials, std::vector{CredentialType::Basic});
}

TEST(KeyPackageDefaults, LifetimeRunsFromAnHourBeforeTo84DaysAfter) {
  // 84 days of 86,400 seconds make 7,257,600, and the 3600 seconds before now allow for peers
  // whose clocks run behind.
  EXPECT_EQ(key_package_lifetime(kNow), (Lifetime{kNow - 3600, kNow + 7'257'600}));
  // An hour before time 100 would lie below zero, so the lifetime starts at 0 instead of wrapping
  // round.
  EXPECT_EQ(key_package_lifetime(100), (Lifetime{0, 100 + 7'257'600}));
}

// Holds a provider for the suite under test, one member and lenient default rules. The members are
// const, so a test that needs other rules changes a copy.
class KeyPackages : public ::testing::TestWithParam<CipherSuite> {
 protected:
  // Takes the package by value and wraps it as unvalidated input, so the caller's own package
  // stays usable unless it is moved in.
  Result<ValidKeyPackage> validate(KeyPackage key_package, const KeyPackageRules& rules) const {
    return validate_key_package(suite_, KeyPackageIn(std::move(key_package)), rules);
  }

  // Signs the leaf node and then the key package again with `member`'s key, so that a test of one
  // rule is not caught by a signature check first.
  void resign(KeyPackage& key_package, const fixture::TestMember& member) const {
    // Set before signing, since the leaf's signature covers this key.
    key_package.leaf_node.signature_key = member.signature_key;
    // The leaf must be signed first. The content signed for the key package includes the whole
    // leaf with its signature, so the opposite order would leave the outer signature stale.
    ASSERT_TRUE(sign_leaf_node(suite_, key_package.leaf_node, member.signature_seed.view()));
    Writer tbs;
    key_package.encode_tbs(tbs);
    key_package.signature = suite_.sign_with_label(member.signature_seed.view(), "KeyPackageTBS", tbs.bytes()).value();
  }

  const SuiteProvider suite_ = fixture::provider(GetParam());
  const fixture::TestMember alice_ = fixture::make_member("alice");
  // Checks at kNow, with no limit on the lifetime and no group extensions to satisfy.
  const KeyPackageRules rules_{kNow, std::nullopt, {}};
};

TEST_P(KeyPackages, BuiltKeyPackageHasFreshKeysOfTheSuiteAndValidates) {
  const KeyPackageBundle bundle = fixture::make_key_package(suite_, alice_);
  const KeyPackage& key_package = bundle.key_package;
  // Written as literals, so a wrong size reported by the provider cannot hide a wrong key.
  const size_t key_size = GetParam() == fixture::kPostQuantum ? 1216 : 32;
  EXPECT_EQ(key_package.version, ProtocolVersion::Mls10);
  EXPECT_EQ(key_package.cipher_suite, GetParam());
  EXPECT_EQ(key_package.init_key.size(), key_size);
  EXPECT_EQ(key_package.leaf_node.encryption_key.size(), key_size);
  // Validation refuses a package that uses one key for both purposes, so the builder has to
  // generate two.
  EXPECT_NE(key_package.init_key, key_package.leaf_node.encryption_key);
  EXPECT_EQ(key_package.leaf_node.signature_key, alice_.signature_key);
  EXPECT_EQ(key_package.leaf_node.credential, alice_.credential);
  EXPECT_EQ(key_package.leaf_node.capabilities, default_capabilities());
  // The source is a variant, so this checks both that the leaf is a key package leaf and that it
  // carries the default lifetime for kNow.
  EXPECT_EQ(key_package.leaf_node.source,
            (std::variant<KeyPackageLeaf, UpdateLeaf, CommitLeaf>{KeyPackageLeaf{key_package_lifetime(kNow)}}));
  EXPECT_TRUE(key_package.extensions.empty());
  EXPECT_TRUE(key_package.leaf_node.extensions.empty());

  // Through the wire as an MLSMessage, as peers download it.
  const Bytes message = encode_bytes(MlsMessage{key_package}).value();
  auto incoming = KeyPackageIn::from_message(message);
  ASSERT_TRUE(incoming) << incoming.error().message();
  auto valid = validate_key_package(suite_, std::move(*incoming), rules_);
  ASSERT_TRUE(valid) << valid.error().message();
  EXPECT_EQ(valid->key_package(), key_package);
  // The reference covers the encoded key package alone, without the MLSMessage wrapper it was
  // downloaded in.
  EXPECT_EQ(valid->ref(), suite_.make_key_package_ref(encode_bytes(key_package).value()).value());

  // Each private key opens what is sealed to its public key.
  for (const auto& [public_key, private_key] :
       {std::pair{&key_package.init_key, &bundle.init_private_key},
        std::pair{&key_package.leaf_node.encryption_key, &bundle.encryption_private_key}}) {
    const Bytes plaintext = {1, 2, 3};
    // Sealing and opening must use the same label and context, here "test" and an empty context,
    // or opening fails even with the right key.
    auto sealed = suite_.encrypt_with_label(*public_key, "test", {}, plaintext);
    ASSERT_TRUE(sealed) << sealed.error().message();
    auto opened =
        suite_.decrypt_with_label(private_key->view(), "test", {}, sealed->encapsulated_key, sealed->ciphertext);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->expose(), plaintext);
  }
}

// Both builds use the same member and options, so any difference between the HPKE keys comes from
// fresh generation. The signature key belongs to the member and stays the same.
TEST_P(KeyPackages, TwoBuildsShareNoKey) {
  const KeyPackageBundle first = fixture::make_key_package(suite_, alice_);
  const KeyPackageBundle second = fixture::make_key_package(suite_, alice_);
  EXPECT_NE(first.key_package.init_key, second.key_package.init_key);
  EXPECT_NE(first.key_package.leaf_node.encryption_key, second.key_package.leaf_node.encryption_key);
}

// One way to break a valid key package, together with the refusal it must cause.
struct Violation {
  const char* name;
  std::function<void(KeyPackage&)> mutate;
  // True when a rule other than a signature is being tested; false leaves the signatures as the
  // mutation made them.
  bool resign;
  // A function rather than a string, because some messages contain the key size or the name of the
  // suite the test runs on.
  std::function<std::string(const SuiteProvider&)> error;
};

// Gives a constant message the shape of Violation::error; the provider is accepted and ignored.
std::string fixed_error_text(const char* fixed, const SuiteProvider&) { return fixed; }

TEST_P(KeyPackages, EachValidationRuleRefusesItsViolation) {
  using std::placeholders::_1;
  // Binds the message now and leaves the provider open as _1, to be passed when the case runs.
  const auto fixed = [](const char* message) { return std::bind(fixed_error_text, message, _1); };
  const Violation cases[] = {
      {"protocol version", [](KeyPackage& k) { k.version = static_cast<ProtocolVersion>(2); }, true,
       fixed("key package is not of protocol version mls10")},
      {"short init key", [](KeyPackage& k) { k.init_key.pop_back(); }, true,
       [](const SuiteProvider& s) {
         // The expected size comes from the provider, so one case serves both suites although
         // their key lengths differ.
         return "key package init key is not " + std::to_string(s.hpke_public_key_size()) + " bytes";
       }},
      {"short encryption key", [](KeyPackage& k) { k.leaf_node.encryption_key.pop_back(); }, true,
       [](const SuiteProvider& s) {
         return "leaf node encryption key is not " + std::to_string(s.hpke_public_key_size()) + " bytes";
       }},
      {"init key reused as encryption key", [](KeyPackage& k) { k.init_key = k.leaf_node.encryption_key; }, true,
       fixed("key package init key is the same as its leaf's encryption key")},
      {"expired",
       [](KeyPackage& k) {
         // Ends one second before now, the nearest miss on this side.
         k.leaf_node.source = KeyPackageLeaf{Lifetime{kNow - 100, kNow - 1}};
       },
       true, fixed("leaf node lifetime does not include the current time")},
      {"not yet valid",
       [](KeyPackage& k) {
         // Starts one second after now, the nearest miss on the other side.
         k.leaf_node.source = KeyPackageLeaf{Lifetime{kNow + 1, kNow + 100}};
       },
       true, fixed("leaf node lifetime does not include the current time")},
      {"lifetime ends before it begins",
       [](KeyPackage& k) {
         // This range excludes the current time as well, so the expected text also fixes that the
         // order of the two ends is checked before the time.
         k.leaf_node.source = KeyPackageLeaf{Lifetime{kNow + 1, kNow - 1}};
       },
       true, fixed("leaf node lifetime ends before it begins")},
      {"update leaf", [](KeyPackage& k) { k.leaf_node.source = UpdateLeaf{}; }, true,
       fixed("leaf node comes from an update, not from a key package")},
      {"capabilities without the suite",
       [](KeyPackage& k) { std::erase(k.leaf_node.capabilities.cipher_suites, k.cipher_suite); }, true,
       [](const SuiteProvider& s) {
         return "leaf node capabilities do not include the cipher suite " + std::string(s.name());
       }},
      {"capabilities without mls10", [](KeyPackage& k) { k.leaf_node.capabilities.versions.clear(); }, true,
       fixed("leaf node capabilities do not include protocol version mls10")},
      {"capabilities without the credential type",
       [](KeyPackage& k) { k.leaf_node.capabilities.credentials = {CredentialType::X509}; }, true,
       fixed("leaf node capabilities do not include its own credential type")},
      {"unlisted leaf extension",
       [](KeyPackage& k) {
         k.leaf_node.extensions = {Extension{kGreaseExtension, {1}}};
       },
       true, fixed("leaf node extension 0x0A0A is not listed in its capabilities")},
      {"unlisted key package extension",
       [](KeyPackage& k) {
         // Extensions of the key package itself are held against the capabilities of its leaf, as
         // the package has no list of its own.
         k.extensions = {Extension{kGreaseExtension, {1}}};
       },
       true, fixed("key package extension 0x0A0A is not listed in its leaf's capabilities")},
      {"repeated leaf extension",
       [](KeyPackage& k) {
         // ApplicationId is a default type that needs no listing, which leaves the repetition as
         // the one thing to refuse.
         const Extension id{ExtensionType::ApplicationId, {1}};
         k.leaf_node.extensions = {id, id};
       },
       true, fixed("leaf node extensions: extension type 1 appears more than once")},
      {"repeated key package extension",
       [](KeyPackage& k) {
         const Extension id{ExtensionType::ApplicationId, {1}};
         k.extensions = {id, id};
       },
       true, fixed("key package extensions: extension type 1 appears more than once")},
      {"key package signature", [](KeyPackage& k) { k.signature.back() ^= 1; }, false,
       fixed("key package signature is invalid")},
      {"key package changed after signing", [](KeyPackage& k) { k.init_key.back() ^= 1; }, false,
       fixed("key package signature is invalid")},
      {"leaf signature", [](KeyPackage& k) { k.leaf_node.signature.back() ^= 1; }, false,
       fixed("leaf node signature is invalid")},
      {"leaf changed after signing", [](KeyPackage& k) { k.leaf_node.credential = Credential::basic({9}); }, false,
       fixed("leaf node signature is invalid")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly built package, so mutations do not add up.
    KeyPackage key_package = fixture::make_key_package(suite_, alice_).key_package;
    c.mutate(key_package);
    // A leaf altered without signing again spoils both signatures, since the outer one covers the
    // leaf. The last two cases still expect the leaf's message, so the leaf has to be checked
    // before the package signature.
    if (c.resign) resign(key_package, alice_);
    auto valid = validate(std::move(key_package), rules_);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), c.error(suite_));
  }
}

TEST_P(KeyPackages, KeyPackageOfTheOtherSuiteIsRefused) {
  const CipherSuite other = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic;
  // The package is valid for its own suite, so the mismatch with suite_ is what gets it refused.
  const KeyPackage key_package = fixture::make_key_package(fixture::provider(other), alice_).key_package;
  auto valid = validate(key_package, rules_);
  ASSERT_FALSE(valid);
  // The package's suite is expected as a hex number, and the suite it was checked against by the
  // name its provider gives.
  EXPECT_EQ(valid.error().message(), "key package is of cipher suite " +
                                         std::string(other == fixture::kClassic ? "0x0001" : "0x004E") + ", not " +
                                         std::string(suite_.name()));
}

TEST_P(KeyPackages, LifetimeLimitIsTheCallers) {
  const KeyPackage key_package = fixture::make_key_package(suite_, alice_).key_package;
  KeyPackageRules rules = rules_;
  // This is exactly the span the builder uses: 3600 + 7,257,600 = 7,261,200 seconds. A lifetime
  // equal to the limit passes, and lowering the limit by one second refuses it.
  rules.max_lifetime = kKeyPackageValidBefore + kKeyPackageValidAfter;
  EXPECT_TRUE(validate(key_package, rules));
  rules.max_lifetime = *rules.max_lifetime - 1;
  auto valid = validate(key_package, rules);
  ASSERT_FALSE(valid);
  EXPECT_EQ(valid.error().message(), "leaf node lifetime is longer than allowed");
}

// Unknown (GREASE) values are ignored where listed; default extension types need no listing.
TEST_P(KeyPackages, UnknownValuesListedInCapabilitiesAreAccepted) {
  KeyPackageOptions options = fixture::key_package_options(alice_);
  // Listing the type here is what permits both uses of it below, in the leaf and in the key
  // package.
  options.capabilities.extensions.push_back(kGreaseExtension);
  options.capabilities.proposals.push_back(static_cast<ProposalType>(0x1a1a));
  options.capabilities.credentials.push_back(static_cast<CredentialType>(0x2a2a));
  options.capabilities.cipher_suites.push_back(static_cast<CipherSuite>(0x3a3a));
  // The second extension is deliberately left out of the capabilities, as ApplicationId is a
  // default type.
  options.leaf_extensions = {Extension{kGreaseExtension, {1, 2}}, Extension{ExtensionType::ApplicationId, {3}}};
  options.extensions = {Extension{kGreaseExtension, {4}}};
  // The options pass the listing checks twice, first in the builder and then in validation.
  auto bundle = build_key_package(suite_, alice_.signature_seed.view(), std::move(options));
  ASSERT_TRUE(bundle) << bundle.error().message();
  auto valid = validate(bundle->key_package, rules_);
  EXPECT_TRUE(valid) << valid.error().message();
}

TEST_P(KeyPackages, GroupRequiredCapabilitiesMustBeListed) {
  const KeyPackage key_package = fixture::make_key_package(suite_, alice_).key_package;
  // Wraps the requirements in a one-element extension list, the form in which the rules carry a
  // group's extensions.
  const auto with_required = [](RequiredCapabilities required) {
    return std::vector<Extension>{make_extension(required).value()};
  };
  // Default types are supported by everyone without being listed; credential types are not.
  const std::vector<Extension> satisfied =
      with_required({{ExtensionType::ExternalSenders}, {ProposalType::Add}, {CredentialType::Basic}});
  // The first three entries each ask for one thing the default capabilities lack. The last is
  // built by hand from a raw 0xff byte, whose two top bits are both set, a length prefix the MLS
  // variable-length integer does not allow, so make_extension could not produce it.
  const std::vector<std::pair<std::vector<Extension>, std::string>> refused = {
      {with_required({{kGreaseExtension}, {}, {}}), "leaf node does not support the required extension type 0x0A0A"},
      {with_required({{}, {static_cast<ProposalType>(0x0008)}, {}}),
       "leaf node does not support the required proposal type 0x0008"},
      {with_required({{}, {}, {CredentialType::X509}}),
       "leaf node does not support the required credential type 0x0002"},
      {{Extension{ExtensionType::RequiredCapabilities, {0xff}}},
       "required capabilities extension is malformed: invalid variable-length integer prefix"},
  };
  KeyPackageRules rules = rules_;
  rules.group_extensions = satisfied;
  EXPECT_TRUE(validate(key_package, rules));
  for (const auto& [extensions, error] : refused) {
    // Replaces the previous extensions rather than adding to them, so each requirement is judged
    // alone.
    rules.group_extensions = extensions;
    auto valid = validate(key_package, rules);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message(), error);
  }
}

// The builder applies the same checks to its own output, so an unusable package fails at its
// creator and not at a peer.
TEST_P(KeyPackages, BuilderRefusesWhatPeersWouldRefuse) {
  struct Case {
    const char* name;
    std::function<void(KeyPackageOptions&)> mutate;
    // Null where the test requires a refusal but leaves its wording open.
    const char* error;
  };
  const Case cases[] = {
      {"no suite", [](KeyPackageOptions& o) { o.capabilities.cipher_suites.clear(); }, nullptr},
      {"unlisted leaf extension",
       [](KeyPackageOptions& o) {
         o.leaf_extensions = {Extension{kGreaseExtension, {}}};
       },
       "leaf node extension 0x0A0A is not listed in its capabilities"},
      {"unlisted key package extension",
       [](KeyPackageOptions& o) {
         o.extensions = {Extension{kGreaseExtension, {}}};
       },
       "key package extension 0x0A0A is not listed in its leaf's capabilities"},
      {"inverted lifetime",
       [](KeyPackageOptions& o) {
         o.lifetime = Lifetime{2, 1};
       },
       "key package lifetime ends before it begins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts again from valid options, so that a refusal is due to this case's change.
    KeyPackageOptions options = fixture::key_package_options(alice_);
    c.mutate(options);
    auto bundle = build_key_package(suite_, alice_.signature_seed.view(), std::move(options));
    ASSERT_FALSE(bundle);
    if (c.error != nullptr) {
      EXPECT_EQ(bundle.error().message(), c.error);
    }
  }
  // The options are valid here and the 31-byte seed is the fault, which shows that a bad signing
  // key is reported as an error.
  auto short_seed = build_key_package(suite_, Bytes(31, 1), fixture::key_package_options(alice_));
  ASSERT_FALSE(short_seed);
  EXPECT_EQ(short_seed.error().message(), "signature key is invalid: bad key");
}

// An update or commit leaf's signature binds its group and place.
TEST_P(KeyPackages, UpdateLeafSignatureBindsGroupAndLeaf) {
  LeafNode leaf = fixture::make_key_package(suite_, alice_).key_package.leaf_node;
  // The source is changed before signing because the signed content depends on it: an update leaf
  // also covers the group id and leaf index, which resign() does not pass for a key package leaf.
  leaf.source = UpdateLeaf{};
  const Bytes group_id = {7, 7};
  ASSERT_TRUE(sign_leaf_node(suite_, leaf, alice_.signature_seed.view(), group_id, LeafIndex(3)));
  LeafNodeRules rules;
  rules.source = LeafNodeSource::Update;
  rules.group_id = group_id;
  rules.leaf_index = LeafIndex(3);
  EXPECT_TRUE(validate_leaf_node(suite_, leaf, rules));
  // The leaf was signed for index 3, so naming 4 makes the verified content differ from the signed
  // one.
  rules.leaf_index = LeafIndex(4);
  EXPECT_FALSE(validate_leaf_node(suite_, leaf, rules));
  const Bytes other_group = {7, 8};
  // The index is put back first, so the group id is the only mismatch in the next check.
  rules.leaf_index = LeafIndex(3);
  rules.group_id = other_group;
  EXPECT_FALSE(validate_leaf_node(suite_, leaf, rules));
  // Group and index match again, which leaves the expected source as the sole difference.
  rules.group_id = group_id;
  rules.source = LeafNodeSource::Commit;
  auto wrong_source = validate_leaf_node(suite_, leaf, rules);
  ASSERT_FALSE(wrong_source);
  EXPECT_EQ(wrong_source.error().message(), "leaf node comes from an update, not from a commit");
}

// Runs each TEST_P above once per suite, named by fixture::suite_name; the plain TESTs run once.
INSTANTIATE_TEST_SUITE_P(BothSuites, KeyPackages, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

TEST(KeyPackageIn, OnlyAWholeKeyPackageMessageIsTaken) {
  const SuiteProvider suite = fixture::provider(fixture::kClassic);
  const KeyPackage key_package = fixture::make_key_package(suite, fixture::make_member("alice")).key_package;
  Bytes message = encode_bytes(MlsMessage{key_package}).value();
  EXPECT_TRUE(KeyPackageIn::from_message(message));

  // A properly encoded message of another kind, so it is refused for what it carries and not for
  // failing to parse.
  const Bytes welcome = encode_bytes(MlsMessage{Welcome{}}).value();
  auto not_key_package = KeyPackageIn::from_message(welcome);
  ASSERT_FALSE(not_key_package);
  EXPECT_EQ(not_key_package.error().message(), "message does not carry a key package");

  // The same message was accepted above, so the extra byte alone causes the refusal: the input
  // must be used up completely.
  message.push_back(0);
  EXPECT_FALSE(KeyPackageIn::from_message(message));
  // Input that stops after four bytes has no room for a key package and must give an error too.
  EXPECT_FALSE(KeyPackageIn::from_message(Bytes{0, 1, 0, 5}));
}

}  // namespace
}  // namespace corvane::mls
