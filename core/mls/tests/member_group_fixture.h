#pragma once

// Groups for the member tests: a created group with the service as its external sender, rules at
// the fixture's time, a new member opening a Welcome, and a non-member following by GroupInfo.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec/fields.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/welcome_crypto.h"
#include "mls/publicgroup/public_group.h"
#include "mls/tests/member_fixture.h"

namespace corvane::mls::group_fixture {

using fixture::TestMember;

inline Extension external_senders_extension(const TestMember& service) {
  return make_extension(ExternalSenders{{ExternalSender{service.signature_key, service.credential}}}).value();
}

inline ProposalListRules rules_at(uint64_t now) {
  ProposalListRules rules;
  rules.now = now;
  return rules;
}

inline Group create_group(const SuiteProvider& suite, const TestMember& creator, const TestMember& service,
                          Bytes group_id = {0x72, 0x6f, 0x6f, 0x6d}) {
  auto group = Group::create(suite, std::move(group_id), MemberIdentity{creator.credential, default_capabilities(), {}},
                             key_package_lifetime(fixture::kNow), creator.signature_seed.view(),
                             {external_senders_extension(service)});
  EXPECT_TRUE(group) << group.error().message();
  return std::move(group).value();
}

// A key package validated for its own suite at fixture::kNow, as a committer validates what it adds.
inline ValidKeyPackage valid(const KeyPackage& key_package) {
  auto valid = validate_key_package(fixture::provider(key_package.cipher_suite), KeyPackageIn(key_package),
                                    KeyPackageRules{fixture::kNow, {}, {}});
  EXPECT_TRUE(valid) << valid.error().message();
  return std::move(valid).value();
}

inline CommitRequest adding(const std::vector<KeyPackage>& adds) {
  CommitRequest request;
  for (const KeyPackage& key_package : adds) request.adds.push_back(valid(key_package));
  request.rules = rules_at(fixture::kNow);
  return request;
}

inline CommitRequest removing(std::vector<LeafIndex> removes) {
  CommitRequest request;
  request.removes = std::move(removes);
  request.rules = rules_at(fixture::kNow);
  return request;
}

// A message as another device receives it: encoded and decoded again.
inline MlsMessage sent(const MlsMessage& message) { return decode_mls_message(encode_bytes(message).value()).value(); }

inline PublicMessage public_message(const MlsMessage& message) { return std::get<PublicMessage>(sent(message).body); }

// Opens `welcome` for `bundle`'s key package, taking the signer's key from `tree` (the tree of the
// epoch joined).
inline Result<JoinedWelcome> open_for(const SuiteProvider& suite, const MlsMessage& welcome,
                                      const KeyPackageBundle& bundle, const RatchetTreeNodes& tree) {
  auto nodes = PublicTree::from_nodes(tree);
  if (!nodes) return std::unexpected(nodes.error());
  const PublicTree lookup_tree = std::move(*nodes);
  return open_welcome(suite, std::get<Welcome>(sent(welcome).body), bundle.key_package, bundle.init_private_key.view(),
                      [&lookup_tree](const GroupInfo& info) -> Result<Bytes> {
                        const LeafNode* leaf = lookup_tree.leaf_node(info.signer);
                        if (leaf == nullptr) return fail("signer's leaf is blank");
                        return leaf->signature_key;
                      });
}

// The non-member view of `group`'s current epoch, from its GroupInfo with the tree.
inline PublicGroup observer_of(const Group& group, const TestMember& member) {
  const GroupInfo info = group.group_info(member.signature_seed.view(), true).value();
  auto tree = read_extension<RatchetTreeNodes>(info.extensions).value();
  EXPECT_TRUE(tree);
  auto observer = PublicGroup::from_group_info(info, tree.value_or(RatchetTreeNodes{}));
  EXPECT_TRUE(observer) << observer.error().message();
  return std::move(observer).value();
}

inline Bytes exported(const Group& group) { return group.export_secret("room key", Bytes{7}, 32).value().expose(); }

inline Bytes exported(const SuiteProvider& suite, const EpochKeys& keys) {
  return mls_exporter(suite.kdf(), keys.secrets.exporter_secret.view(), "room key", Bytes{7}, 32).value().expose();
}

}  // namespace corvane::mls::group_fixture
