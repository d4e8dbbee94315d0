// Tree math against the interop tree-math vectors, and the derived paths against the relations
// the vectors give.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mls/tests/schedule_vectors.h"
#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

using test::json;

// The vectors list one entry per node index and write null where a node has no such relative, as
// for the children of a leaf or the parent of the root. Null becomes an empty optional.
std::optional<uint32_t> expected_node(const json& list, size_t index) {
  const json& value = list.at(index);
  if (value.is_null()) return std::nullopt;
  return value.get<uint32_t>();
}

// Brings the result to the same type as expected_node, so that "no relative" on both sides
// compares equal.
std::optional<uint32_t> value_of(std::optional<NodeIndex> node) {
  if (!node) return std::nullopt;
  return node->value;
}

TEST(TreeMathVectors, EveryRelationOfEveryNode) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "tree-math", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      const auto n_leaves = entry.at("n_leaves").get<uint32_t>();
      EXPECT_EQ(node_width(n_leaves), entry.at("n_nodes").get<uint64_t>()) << "field n_nodes";
      EXPECT_EQ(root(n_leaves).value, entry.at("root").get<uint32_t>()) << "field root";
      const auto n_nodes = entry.at("n_nodes").get<uint32_t>();
      for (uint32_t x = 0; x < n_nodes; ++x) {
        const NodeIndex node(x);
        // Children follow from the node index alone, so left and right take no leaf count. Parent
        // and sibling need it because it decides where the tree ends: node 3 is the root of a
        // 4-leaf tree, but has parent 7 in an 8-leaf one.
        EXPECT_EQ(value_of(left(node)), expected_node(entry.at("left"), x)) << "field left[" << x << "]";
        EXPECT_EQ(value_of(right(node)), expected_node(entry.at("right"), x)) << "field right[" << x << "]";
        EXPECT_EQ(value_of(parent(node, n_leaves)), expected_node(entry.at("parent"), x))
            << "field parent[" << x << "]";
        EXPECT_EQ(value_of(sibling(node, n_leaves)), expected_node(entry.at("sibling"), x))
            << "field sibling[" << x << "]";
      }
      count.checked();
    }
  }
}

// The direct path follows the vectors' parents up to the root, and the copath takes the vectors'
// sibling of the node and of every ancestor below the root.
TEST(TreeMathVectors, PathsFollowParentsAndSiblings) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "tree-math", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      const auto n_leaves = entry.at("n_leaves").get<uint32_t>();
      for (uint32_t x = 0; x < entry.at("n_nodes").get<uint32_t>(); ++x) {
        std::vector<uint32_t> want_path;
        std::vector<uint32_t> want_copath;
        // Climbs from x until the vector gives no parent, which is at the root. With 4 leaves and
        // x = 0, node 0 adds sibling 2 and parent 1, node 1 adds sibling 5 and parent 3, and node
        // 3 stops the loop, so the path is {1, 3} and the copath {2, 5}.
        for (uint32_t y = x; !entry.at("parent").at(y).is_null(); y = entry.at("parent").at(y).get<uint32_t>()) {
          want_copath.push_back(entry.at("sibling").at(y).get<uint32_t>());
          want_path.push_back(entry.at("parent").at(y).get<uint32_t>());
        }
        auto path = direct_path(NodeIndex(x), n_leaves);
        auto co = copath(NodeIndex(x), n_leaves);
        // For the root both lists are empty but must still be present: an absent result is kept
        // for nodes outside the tree.
        ASSERT_TRUE(path && co) << "node " << x;
        std::vector<uint32_t> got_path;
        std::vector<uint32_t> got_copath;
        for (NodeIndex n : *path) got_path.push_back(n.value);
        for (NodeIndex n : *co) got_copath.push_back(n.value);
        EXPECT_EQ(got_path, want_path) << "direct path of node " << x;
        EXPECT_EQ(got_copath, want_copath) << "copath of node " << x;
      }
      count.checked();
    }
  }
}

// The common ancestor is the lowest node on both nodes' paths (each path including the node).
TEST(TreeMath, CommonAncestorIsLowestSharedNode) {
  constexpr uint32_t kLeaves = 32;
  // Tries all ordered pairs of the 63 nodes, parents and equal pairs included, so the argument
  // order and one node lying above the other are covered too.
  for (uint32_t x = 0; x < node_width(kLeaves); ++x) {
    for (uint32_t y = 0; y < node_width(kLeaves); ++y) {
      auto px = direct_path(NodeIndex(x), kLeaves);
      auto py = direct_path(NodeIndex(y), kLeaves);
      ASSERT_TRUE(px && py);
      // direct_path leaves out the node it starts from, so y has to be compared separately.
      const auto on_y_path = [&](NodeIndex n) {
        return n == NodeIndex(y) || std::find(py->begin(), py->end(), n) != py->end();
      };
      std::optional<NodeIndex> lowest;
      // x itself comes first, for the case where it is y or lies above it: for x = 1 and y = 2 the
      // answer is 1.
      if (on_y_path(NodeIndex(x))) lowest = NodeIndex(x);
      // The path runs from the bottom up, so the first shared node is the lowest. For x = 0 and y
      // = 6 the paths start 1, 3 and 5, 3, which gives 3.
      for (auto n = px->begin(); !lowest && n != px->end(); ++n) {
        if (on_y_path(*n)) lowest = *n;
      }
      ASSERT_TRUE(lowest);
      EXPECT_EQ(common_ancestor(NodeIndex(x), NodeIndex(y)).value, lowest->value) << x << " and " << y;
    }
  }
}

TEST(TreeMath, LeavesAndNodesConvert) {
  // Leaves sit at the even node indices, leaf i at node 2i, and parents at the odd ones, so node 7
  // below has no leaf.
  EXPECT_EQ(node_of(LeafIndex(5)).value, 10u);
  EXPECT_EQ(leaf_of(NodeIndex(10)), LeafIndex(5));
  EXPECT_FALSE(leaf_of(NodeIndex(7)).has_value());
  // The level is the number of trailing one bits in the index: 7 is binary 111, hence 3.
  EXPECT_EQ(level(NodeIndex(7)), 3u);
  // No leaves means no nodes. The general 2n - 1 would wrap around for zero.
  EXPECT_EQ(node_width(0), 0u);
}

// Nodes outside the tree get no relatives and no paths, rather than wrong ones.
TEST(TreeMath, NodesOutsideTheTreeAreRefused) {
  struct Case {
    uint32_t n_leaves;
    uint32_t node;
  };
  // A tree of n leaves ends at node 2n - 2, so 1, 7 and 15 are the first indices past trees of 1,
  // 4 and 8 leaves. Node 7 would be a valid root if the tree had 8 leaves. In the largest tree
  // 0xFFFFFFFF is the only 32-bit index left outside.
  const Case cases[] = {{1, 1}, {4, 7}, {4, 9}, {8, 15}, {8, 0xFFFFFFFF}, {kMaxLeaves, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE("node " + std::to_string(c.node) + " of " + std::to_string(c.n_leaves) + " leaves");
    EXPECT_FALSE(parent(NodeIndex(c.node), c.n_leaves).has_value());
    EXPECT_FALSE(sibling(NodeIndex(c.node), c.n_leaves).has_value());
    EXPECT_FALSE(direct_path(NodeIndex(c.node), c.n_leaves).has_value());
    EXPECT_FALSE(copath(NodeIndex(c.node), c.n_leaves).has_value());
  }
}

// The largest tree 32-bit node indices hold: its root and the corners of its last leaf.
TEST(TreeMath, LargestTreeStaysInRange) {
  EXPECT_EQ(node_width(kMaxLeaves), 0xFFFFFFFFu);
  EXPECT_EQ(root(kMaxLeaves).value, 0x7FFFFFFFu);
  // With 2^31 leaves the last leaf is node 2 * (2^31 - 1) = 0xFFFFFFFE, the highest index in use,
  // where arithmetic on the way up is closest to overflowing.
  const NodeIndex last = node_of(LeafIndex(kMaxLeaves - 1));
  auto path = direct_path(last, kMaxLeaves);
  ASSERT_TRUE(path);
  // One step per level: 2^31 leaves put the root 31 levels above them, and the path includes the
  // root but not the leaf.
  ASSERT_EQ(path->size(), 31u);
  EXPECT_EQ(path->back().value, 0x7FFFFFFFu);
  // The right half spans nodes 0x80000000 to 0xFFFFFFFE, and its root is the midpoint.
  EXPECT_EQ(right(root(kMaxLeaves))->value, 0xBFFFFFFFu);
  EXPECT_FALSE(parent(root(kMaxLeaves), kMaxLeaves).has_value());
}

}  // namespace
}  // namespace corvane::mls
