// TreeKEM against the interop treekem vectors: every member with private keys processes each given
// UpdatePath to the listed path secret and commit secret, the merged tree has the listed hash, and
// a fresh UpdatePath from each sender reaches every other member with the same commit secret.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mls/messages/commit.h"
#include "mls/tests/tree_vectors.h"
#include "mls/tree/tree_hash.h"
#include "mls/treekem/private_tree.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

// Each private member of a case, its keys checked against the tree as they are set.
std::map<uint32_t, PrivateTree> private_members(const PublicTree& tree, const SuiteProvider& suite, const json& entry) {
  // Keyed by leaf index, which the checks below use both to skip the sender and to look up the
  // expected path secret.
  std::map<uint32_t, PrivateTree> members;
  for (const json& member : entry.at("leaves_private")) {
    const auto index = member.at("index").get<uint32_t>();
    SCOPED_TRACE("leaves_private index " + std::to_string(index));
    PrivateTree own(LeafIndex(index), SecretBytes(field(member, "encryption_priv")));
    for (const json& secret : member.at("path_secrets")) {
      const NodeIndex node(secret.at("node").get<uint32_t>());
      // add_path_secret accepts a secret just when the key derived from it matches the node in the
      // tree, so a bad secret is reported here and not later as a failed decryption. EXPECT is
      // used because a function that returns a value cannot contain gtest's ASSERT.
      auto added = own.add_path_secret(tree, suite, node, field(secret, "path_secret"));
      EXPECT_TRUE(added) << "path secret of node " << node.value << ": " << added.error().message();
    }
    members.emplace(index, std::move(own));
  }
  return members;
}

// Leaves tree_hash unset, since its value depends on the path being processed. check_given_path
// fills it in after merging; apply_update_path in check_fresh_path takes the context without it.
GroupContext case_context(const json& entry) {
  GroupContext context;
  context.cipher_suite = static_cast<CipherSuite>(entry.at("cipher_suite").get<uint16_t>());
  context.group_id = field(entry, "group_id");
  context.epoch = Epoch(entry.at("epoch").get<uint64_t>());
  context.confirmed_transcript_hash = field(entry, "confirmed_transcript_hash");
  return context;
}

// Takes the context by value, so the tree hash set for this path does not carry over to the next
// one.
void check_given_path(const PublicTree& tree, const SuiteProvider& suite,
                      const std::map<uint32_t, PrivateTree>& members, GroupContext context, const json& update) {
  const LeafIndex sender(update.at("sender").get<uint32_t>());
  const Bytes path_bytes = field(update, "update_path");
  auto path = decode_bytes<UpdatePath>(path_bytes);
  ASSERT_TRUE(path) << "field update_path: " << path.error().message();

  auto merged = merge_update_path(tree, suite, sender, *path, context.group_id);
  ASSERT_TRUE(merged) << merged.error().message();
  expect_field(merged->tree_hash, update, "tree_hash_after");
  // The path secrets are sealed to the context that holds the tree hash after the merge, so
  // merging has to come before decrypting. With the hash left unset no member could open its
  // ciphertext.
  context.tree_hash = merged->tree_hash;

  const json& path_secrets = update.at("path_secrets");
  for (const auto& [index, own] : members) {
    // The path holds no ciphertext for its own sender, and decrypting as the sender is an error.
    if (index == sender.value) continue;
    SCOPED_TRACE("processed by leaf " + std::to_string(index));
    auto decrypted = decrypt_update_path(merged->tree, own, suite, sender, *path, context, {});
    ASSERT_TRUE(decrypted) << decrypted.error().message();
    // path_secrets is indexed by leaf, not by position in leaves_private. The expected entry is
    // the secret this member decrypts, at the lowest node it shares with the sender, so it differs
    // between members while the commit secret is the same for all.
    EXPECT_EQ(testing::to_hex(decrypted->path_secret.view()), path_secrets.at(index).get<std::string>())
        << "field path_secrets[" << index << "]";
    expect_field(decrypted->commit_secret.view(), update, "commit_secret");
  }
}

void check_fresh_path(const PublicTree& tree, const SuiteProvider& suite,
                      const std::map<uint32_t, PrivateTree>& members, const GroupContext& context, const json& entry,
                      LeafIndex sender) {
  // Stays empty when the sender is not among leaves_private, which the ASSERT turns into a clear
  // failure before anything is signed.
  Bytes signature_key;
  for (const json& member : entry.at("leaves_private"))
    if (member.at("index").get<uint32_t>() == sender.value) signature_key = field(member, "signature_priv");
  ASSERT_FALSE(signature_key.empty()) << "no signature_priv for sender " << sender.value;

  // No added leaves and no replacement leaf: the sender commits from the leaf it already has in
  // the tree.
  PathRequest request{sender, signature_key, context, {}, std::nullopt};
  auto created = create_update_path(tree, suite, request);
  ASSERT_TRUE(created) << created.error().message();
  for (const auto& [index, own] : members) {
    if (index == sender.value) continue;
    SCOPED_TRACE("fresh path processed by leaf " + std::to_string(index));
    // Each member starts from the original tree and merges the path itself, so the comparisons
    // below set its result against the sender's: same secret, same hash, same tree.
    auto applied = apply_update_path(tree, own, suite, sender, created->update_path, context, {});
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->commit_secret, created->commit_secret);
    EXPECT_EQ(applied->tree_hash, created->tree_hash);
    EXPECT_TRUE(applied->tree == created->tree);
  }
}

TEST(TreeKemVectors, GivenPathsDecryptAndFreshPathsReachEveryMember) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "treekem", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const auto suite = test::case_suite(cases[i]);
      if (!suite) {
        count.skipped();
        continue;
      }
      const auto tree = test::tree_field(cases[i], "ratchet_tree");
      ASSERT_TRUE(tree);
      const auto members = private_members(*tree, *suite, cases[i]);
      const GroupContext context = case_context(cases[i]);
      const json& updates = cases[i].at("update_paths");
      // Each entry starts from the same tree, members and context, all const here, so the paths
      // are alternatives to one another and not a sequence of commits. The entry's sender is then
      // used again for a fresh path, which tests creation where the vector tests processing.
      for (size_t u = 0; u < updates.size(); ++u) {
        SCOPED_TRACE("update_paths[" + std::to_string(u) + "]");
        check_given_path(*tree, *suite, members, context, updates[u]);
        check_fresh_path(*tree, *suite, members, context, cases[i], LeafIndex(updates[u].at("sender").get<uint32_t>()));
      }
      count.checked();
    }
  }
}

}  // namespace
}  // namespace corvane::mls
