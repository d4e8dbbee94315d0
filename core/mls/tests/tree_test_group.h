#pragma once

// A hand-built group for the tree tests: its public tree and each member's private tree and
// signature key, kept in step by committing UpdatePaths that every other member applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "mls/messages/group_context.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/treekem/private_tree.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls::test {

struct TestMember {
  PrivateTree private_tree;
  SecretBytes signature_key;
};

// Signs a leaf as its owner does; update and commit leaves bind the group and the leaf index.
inline void sign_leaf(const SuiteProvider& suite, LeafNode& leaf, ByteView signature_key, ByteView group_id,
                      LeafIndex index) {
  Writer tbs;
  leaf.encode_tbs(tbs, group_id, index);
  auto signature = suite.sign_with_label(signature_key, "LeafNodeTBS", tbs.bytes());
  ASSERT_TRUE(signature) << signature.error().message();
  leaf.signature = *signature;
}

class TreeGroup {
 public:
  // A group of `size` members: the creator, then the others added by one commit without a path,
  // so that every parent node is blank.
  TreeGroup(const SuiteProvider& suite, uint32_t size) : suite_(suite), tree_(PublicTree::with_creator(LeafNode{})) {
    context_.cipher_suite = suite.suite();
    context_.group_id = Bytes{0x67, 0x72, 0x6f, 0x75, 0x70};
    NewMember creator = new_member();
    tree_ = PublicTree::with_creator(creator.leaf);
    members_.emplace(
        0, TestMember{PrivateTree(LeafIndex(0), std::move(creator.encryption_key)), std::move(creator.signature_key)});
    for (uint32_t i = 1; i < size; ++i) add();
  }

  [[nodiscard]] const SuiteProvider& suite() const { return suite_; }
  [[nodiscard]] const PublicTree& tree() const { return tree_; }
  [[nodiscard]] GroupContext context() const { return context_; }
  [[nodiscard]] const TestMember& member(LeafIndex leaf) const { return members_.at(leaf.value); }
  [[nodiscard]] const std::map<uint32_t, TestMember>& members() const { return members_; }

  // Adds a member with a fresh key package leaf, as an Add proposal does; returns its leaf.
  LeafIndex add() {
    NewMember joining = new_member();
    const LeafIndex index = tree_.add_leaf(joining.leaf).value();
    members_.insert_or_assign(index.value, TestMember{PrivateTree(index, std::move(joining.encryption_key)),
                                                      std::move(joining.signature_key)});
    return index;
  }

  void remove(LeafIndex leaf) {
    auto removed = tree_.remove_leaf(leaf);
    ASSERT_TRUE(removed) << removed.error().message();
    members_.erase(leaf.value);
  }

  // The UpdatePath `sender` would commit in the next epoch.
  CreatedPath create_path(LeafIndex sender, std::vector<LeafIndex> new_members = {}) const {
    PathRequest request{sender, member(sender).signature_key.view(), next_context(), std::move(new_members),
                        std::nullopt};
    auto created = create_update_path(tree_, suite_, request);
    EXPECT_TRUE(created) << created.error().message();
    return std::move(created).value();
  }

  struct Committed {
    UpdatePath path;
    SecretBytes commit_secret;
  };

  // `sender` commits a path; every other member applies it and must reach the same commit secret
  // and tree, and the new members take their path secret as a Welcome gives it.
  Committed commit(LeafIndex sender, const std::vector<LeafIndex>& new_members = {}) {
    CreatedPath created = create_path(sender, new_members);
    std::map<uint32_t, TestMember> next;
    for (auto& [index, held] : members_) {
      const LeafIndex leaf(index);
      SCOPED_TRACE("leaf " + std::to_string(index) + " applies the path of leaf " + std::to_string(sender.value));
      PrivateTree own = held.private_tree.clone();
      if (leaf == sender) {
        own = created.private_tree.clone();
      } else if (std::find(new_members.begin(), new_members.end(), leaf) != new_members.end()) {
        auto secret = created.path_secret_for(leaf);
        EXPECT_TRUE(secret) << secret.error().message();
        if (secret) {
          auto joined = own.add_path_from(created.tree, suite_, sender, secret->view());
          EXPECT_TRUE(joined) << joined.error().message();
        }
      } else {
        auto applied = apply_update_path(tree_, own, suite_, sender, created.update_path, next_context(), new_members);
        EXPECT_TRUE(applied) << applied.error().message();
        if (applied) {
          EXPECT_EQ(applied->commit_secret, created.commit_secret);
          EXPECT_EQ(applied->tree_hash, created.tree_hash);
          EXPECT_TRUE(applied->tree == created.tree);
          own = std::move(applied->private_tree);
        }
      }
      next.emplace(index, TestMember{std::move(own), held.signature_key.clone()});
    }
    members_ = std::move(next);
    tree_ = created.tree;
    context_ = next_context();
    context_.tree_hash = created.tree_hash;
    return {std::move(created.update_path), std::move(created.commit_secret)};
  }

  struct NewMember {
    LeafNode leaf;
    SecretBytes encryption_key;
    SecretBytes signature_key;
  };

  // A key package leaf with fresh keys and an identity of its own.
  NewMember new_member() {
    const uint32_t id = next_id_++;
    crypto::HpkeKeyPair pair = suite_.generate_key_pair().value();
    SecretBytes signature_key = crypto::ed25519_new_seed();
    LeafNode leaf;
    leaf.encryption_key = pair.public_key;
    leaf.signature_key = suite_.signature_public_key(signature_key.view()).value();
    leaf.credential = Credential::basic(Bytes{0x6d, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)});
    leaf.capabilities.versions = {ProtocolVersion::Mls10};
    leaf.capabilities.cipher_suites = {suite_.suite()};
    leaf.capabilities.credentials = {CredentialType::Basic};
    leaf.source = KeyPackageLeaf{Lifetime{0, ~uint64_t{0}}};
    sign_leaf(suite_, leaf, signature_key.view(), {}, LeafIndex(0));
    return {std::move(leaf), std::move(pair.private_key), std::move(signature_key)};
  }

  // The GroupContext of the next epoch but for its tree hash.
  [[nodiscard]] GroupContext next_context() const {
    GroupContext next = context_;
    next.epoch = Epoch(context_.epoch.value + 1);
    return next;
  }

  // The tree invariant seen from the private side: every member holds the key of each non-blank
  // parent above it, except where it is unmerged.
  void expect_members_hold_their_path_keys() const {
    for (const auto& [index, held] : members_) {
      const NodeIndex leaf = node_of(LeafIndex(index));
      for (uint32_t n = 1; n < tree_.node_count(); n += 2) {
        const NodeIndex node(n);
        if (tree_.is_blank(node) || !is_in_subtree(leaf, node)) continue;
        const ParentNode* parent = tree_.parent_node(node);
        const bool unmerged = std::find(parent->unmerged_leaves.begin(), parent->unmerged_leaves.end(),
                                        LeafIndex(index)) != parent->unmerged_leaves.end();
        EXPECT_EQ(held.private_tree.private_key(tree_, node).has_value(), !unmerged)
            << "leaf " << index << " at node " << n;
      }
    }
  }

 private:
  SuiteProvider suite_;
  PublicTree tree_;
  GroupContext context_;
  std::map<uint32_t, TestMember> members_;
  uint32_t next_id_ = 0;
};

}  // namespace corvane::mls::test
