// Key-length checks on leaves, key packages and trees, on both suites.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "groupbase/keycheck.h"
#include "mls/messages/key_package.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/ratchet_tree.h"

namespace corvane::groupbase {
namespace {

using crypto::Bytes;

mls::Node leaf(size_t key_size) {
  mls::LeafNode node;
  node.encryption_key = Bytes(key_size, 0x11);
  return {node};
}

mls::Node parent(size_t key_size) { return {mls::ParentNode{Bytes(key_size, 0x22), {}, {}}}; }

mls::KeyPackage key_package(size_t init_size, size_t leaf_size) {
  mls::KeyPackage package;
  package.init_key = Bytes(init_size, 0x33);
  package.leaf_node.encryption_key = Bytes(leaf_size, 0x44);
  return package;
}

struct LengthCase {
  Suite suite;
  size_t size;
  bool ok;
};

// The exact length passes; one byte less or more, or the other suite's length, fails.
const LengthCase kLengths[] = {
    {Suite::Classic, 32, true},        {Suite::Classic, 31, false},       {Suite::Classic, 33, false},
    {Suite::Classic, 1216, false},     {Suite::Classic, 0, false},        {Suite::PostQuantum, 1216, true},
    {Suite::PostQuantum, 1215, false}, {Suite::PostQuantum, 1217, false}, {Suite::PostQuantum, 32, false},
};

TEST(KeyCheck, LeafKeyLengths) {
  for (const auto& c : kLengths) {
    EXPECT_EQ(leaf_ok(Bytes(c.size, 1), c.suite), c.ok) << c.suite.name() << " " << c.size;
  }
}

TEST(KeyCheck, KeyPackageChecksInitKeyAndLeafKey) {
  for (const auto& c : kLengths) {
    const size_t good = hpke_key_size(c.suite);
    EXPECT_EQ(key_package_ok(key_package(c.size, good), c.suite), c.ok) << "init " << c.size;
    EXPECT_EQ(key_package_ok(key_package(good, c.size), c.suite), c.ok) << "leaf " << c.size;
  }
  // A classic room refuses a package whose leaf carries an X-Wing key beside an X25519 init key.
  EXPECT_FALSE(key_package_ok(key_package(32, 1216), Suite::Classic));
}

TEST(KeyCheck, TreeKeyLengths) {
  for (const auto& c : kLengths) {
    const size_t good = hpke_key_size(c.suite);
    // leaf 0, parent, leaf 1: the odd one out as leaf, then as parent.
    mls::RatchetTreeNodes bad_leaf{{leaf(good), parent(good), leaf(c.size)}};
    mls::RatchetTreeNodes bad_parent{{leaf(good), parent(c.size), leaf(good)}};
    for (const auto* tree : {&bad_leaf, &bad_parent}) {
      EXPECT_EQ(tree_ok(*tree, c.suite), c.ok) << c.suite.name() << " " << c.size;
      EXPECT_EQ(tree_in_ok(*tree, c.suite), c.ok) << c.suite.name() << " " << c.size;
    }
  }
}

TEST(KeyCheck, BlankNodesAndEmptyTreesPass) {
  for (const Suite suite : {Suite::Classic, Suite::PostQuantum}) {
    const size_t good = hpke_key_size(suite);
    EXPECT_TRUE(tree_ok({}, suite));
    EXPECT_TRUE(tree_in_ok({}, suite));
    const mls::RatchetTreeNodes blanks{{std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_TRUE(tree_ok(blanks, suite));
    EXPECT_TRUE(tree_in_ok(blanks, suite));
    const mls::RatchetTreeNodes leaves_only{{leaf(good), std::nullopt, leaf(good)}};
    EXPECT_TRUE(tree_ok(leaves_only, suite));
    EXPECT_TRUE(tree_in_ok(leaves_only, suite));
  }
  // One classic-length parent in a post-quantum tree.
  const mls::RatchetTreeNodes mixed{{leaf(1216), parent(32), leaf(1216)}};
  EXPECT_FALSE(tree_ok(mixed, Suite::PostQuantum));
  EXPECT_FALSE(tree_in_ok(mixed, Suite::PostQuantum));
}

}  // namespace
}  // namespace corvane::groupbase
