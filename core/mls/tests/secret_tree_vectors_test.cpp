// The secret tree against the interop secret-tree vectors (suite 1, and suite 7's SHA-384 cases
// through the KDF-only parameters), and its ratchets' rules for late, reused and far-ahead keys.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tests/schedule_vectors.h"
#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

using test::expect_field;
using test::field;
using test::json;

void check_sender_data(const SuiteKdf& kdf, const json& entry) {
  SCOPED_TRACE("sender_data");
  const json& c = entry.at("sender_data");
  auto key = sender_data_key(kdf, field(c, "sender_data_secret"), field(c, "ciphertext"));
  ASSERT_TRUE(key) << key.error().message();
  expect_field(key->key.view(), c, "key");
  expect_field(key->nonce.view(), c, "nonce");
}

enum class Read { InOrder, Backwards, Peek };

// Reads every listed generation of every leaf: consuming the keys, leaf 0 first or last (which
// unlocks the tree's nodes in another order), or only peeking.
void check_leaves(const SuiteKdf& kdf, const json& entry, Read read) {
  const json& leaves = entry.at("leaves");
  const auto n_leaves = static_cast<uint32_t>(leaves.size());
  auto tree = SecretTree::create(kdf, field(entry, "encryption_secret"), n_leaves);
  ASSERT_TRUE(tree) << tree.error().message();
  for (uint32_t i = 0; i < n_leaves; ++i) {
    const uint32_t leaf = read == Read::Backwards ? n_leaves - 1 - i : i;
    for (const json& generation : leaves[leaf]) {
      const auto g = generation.at("generation").get<uint32_t>();
      SCOPED_TRACE("leaf " + std::to_string(leaf) + " generation " + std::to_string(g));
      for (const auto type : {RatchetType::Handshake, RatchetType::Application}) {
        auto key = read == Read::Peek ? tree->peek_key(LeafIndex(leaf), type, g) : tree->key(LeafIndex(leaf), type, g);
        ASSERT_TRUE(key) << key.error().message();
        EXPECT_EQ(key->generation, g);
        const bool handshake = type == RatchetType::Handshake;
        expect_field(key->key.view(), generation, handshake ? "handshake_key" : "application_key");
        expect_field(key->nonce.view(), generation, handshake ? "handshake_nonce" : "application_nonce");
      }
    }
  }
}

TEST(SecretTreeVectors, EveryLeafAndGenerationOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : test::mls_vector_files("secret-tree", true)) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const auto kdf = test::case_kdf(cases[i]);
      if (!kdf) {
        count.skipped();
        continue;
      }
      check_sender_data(*kdf, cases[i]);
      for (const auto& [read, name] :
           {std::pair{Read::InOrder, "leaves in order"}, std::pair{Read::Backwards, "leaves backwards"},
            std::pair{Read::Peek, "peeking"}}) {
        SCOPED_TRACE(name);
        check_leaves(*kdf, cases[i], read);
      }
      count.checked();
    }
  }
}

// A tree of 8 leaves on suite 1's sizes, and the keys of leaf 3's application ratchet read in
// order from a second tree, as the reference every out-of-order read must match.
class SecretTreeRatchet : public ::testing::Test {
 protected:
  static constexpr uint32_t kLeaves = 8;
  static constexpr LeafIndex kLeaf{3};
  static constexpr auto kType = RatchetType::Application;

  void SetUp() override {
    auto reference = make_tree();
    for (uint32_t g = 0; g <= 2100; ++g) {
      auto key = reference.next_key(kLeaf, kType);
      ASSERT_TRUE(key) << key.error().message();
      ASSERT_EQ(key->generation, g);
      in_order_.push_back(std::move(*key));
    }
  }

  SecretTree make_tree() const {
    auto tree = SecretTree::create(kdf_, Bytes(32, 0x5c), kLeaves);
    EXPECT_TRUE(tree);
    return std::move(*tree);
  }

  // Reads one generation and checks it against the reference; true when it was given.
  bool read(SecretTree& tree, uint32_t generation) {
    auto key = tree.key(kLeaf, kType, generation);
    if (!key) return false;
    EXPECT_EQ(key->key, in_order_[generation].key) << "key of generation " << generation;
    EXPECT_EQ(key->nonce, in_order_[generation].nonce) << "nonce of generation " << generation;
    return true;
  }

  SuiteKdf kdf_{crypto::Hash::Sha256, 16, 12};
  std::vector<RatchetKey> in_order_;
};

TEST_F(SecretTreeRatchet, LateReusedAndFarAheadGenerations) {
  struct Step {
    uint32_t generation;
    bool given;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"in order", {{0, true}, {1, true}, {2, true}}},
      {"a used key is not given again", {{0, true}, {0, false}, {3, true}, {3, false}}},
      {"a skipped key within the tolerance is given once",
       {{10, true}, {5, true}, {9, true}, {7, true}, {7, false}, {6, true}, {8, true}}},
      {"a skipped key beyond the tolerance is gone", {{10, true}, {4, false}, {0, false}, {5, true}}},
      {"a later jump drops keys that fall behind the tolerance",
       {{10, true}, {12, true}, {6, false}, {7, true}, {11, true}}},
      {"the maximum forward distance is allowed", {{1000, true}, {995, true}, {994, false}, {1001, true}}},
      {"beyond the maximum forward distance is refused", {{1001, false}, {0, true}, {1001, true}}},
      {"the distance counts from the next generation", {{5, true}, {1006, true}, {2008, false}, {2007, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecretTree tree = make_tree();
    for (const Step& step : c.steps) {
      if (step.generation >= in_order_.size()) {
        EXPECT_FALSE(step.given);
        EXPECT_FALSE(tree.key(kLeaf, kType, step.generation)) << "generation " << step.generation;
        continue;
      }
      EXPECT_EQ(read(tree, step.generation), step.given) << "generation " << step.generation;
    }
  }
}

// A refused read changes nothing: the same tree then gives the keys it would have given before.
TEST_F(SecretTreeRatchet, RefusedReadLeavesTreeUnchanged) {
  SecretTree tree = make_tree();
  ASSERT_TRUE(read(tree, 3));
  EXPECT_FALSE(tree.key(kLeaf, kType, 3 + 1 + SecretTree::kMaximumForwardDistance + 1));
  EXPECT_FALSE(tree.key(LeafIndex(kLeaves), kType, 0));
  EXPECT_FALSE(tree.key(kLeaf, kType, 3));
  EXPECT_TRUE(read(tree, 1));
  auto next = tree.next_key(kLeaf, kType);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->generation, 4u);
}

// Peeking gives the key without using it up.
TEST_F(SecretTreeRatchet, PeekDoesNotConsume) {
  SecretTree tree = make_tree();
  auto peeked = tree.peek_key(kLeaf, kType, 7);
  ASSERT_TRUE(peeked);
  EXPECT_EQ(peeked->key, in_order_[7].key);
  EXPECT_TRUE(read(tree, 7));
  EXPECT_FALSE(tree.peek_key(kLeaf, kType, 7));
}

// The handshake and application ratchets of a leaf, and the ratchets of different leaves, move
// independently and give different keys.
TEST_F(SecretTreeRatchet, RatchetsAreIndependent) {
  SecretTree tree = make_tree();
  std::map<std::string, SecretBytes> seen;
  for (uint32_t leaf = 0; leaf < kLeaves; ++leaf) {
    for (const auto type : {RatchetType::Handshake, RatchetType::Application}) {
      auto key = tree.next_key(LeafIndex(leaf), type);
      ASSERT_TRUE(key) << key.error().message();
      EXPECT_EQ(key->generation, 0u);
      for (const auto& [name, other] : seen) EXPECT_NE(key->key, other) << name;
      seen.emplace(std::to_string(leaf) + (type == RatchetType::Handshake ? "h" : "a"), std::move(key->key));
    }
  }
  // Leaf 3's application ratchet was only advanced once.
  EXPECT_TRUE(read(tree, 1));
}

TEST(SecretTree, RefusesBadShapes) {
  const SuiteKdf kdf(crypto::Hash::Sha256, 16, 12);
  EXPECT_FALSE(SecretTree::create(kdf, Bytes(32, 1), 0));
  EXPECT_FALSE(SecretTree::create(kdf, Bytes(31, 1), 4));
  EXPECT_FALSE(SecretTree::create(kdf, Bytes(32, 1), kMaxLeaves + 1));
  auto tree = SecretTree::create(kdf, Bytes(32, 1), 4);
  ASSERT_TRUE(tree);
  auto refused = tree->next_key(LeafIndex(4), RatchetType::Handshake);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "leaf 4 is outside the secret tree of 4 leaves");
}

}  // namespace
}  // namespace corvane::mls
