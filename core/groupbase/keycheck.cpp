/*
 * Compares HPKE public key lengths with the one length the room's suite allows, looking at sizes
 * and not at key contents. The key package and tree checks all reduce to leaf_ok, which despite
 * its name also measures init keys and parent keys.
 */
#include "groupbase/keycheck.h"

#include <variant>

namespace corvane::groupbase {
namespace {

const crypto::Bytes& node_key(const mls::Node& node) noexcept {
  if (const auto* leaf = std::get_if<mls::LeafNode>(&node.value)) return leaf->encryption_key;
  // A node that is not a leaf must hold a ParentNode: std::get throws otherwise, which ends the
  // process in a noexcept function.
  return std::get<mls::ParentNode>(node.value).encryption_key;
}

bool is_leaf(const mls::Node& node) noexcept { return std::holds_alternative<mls::LeafNode>(node.value); }

}  // namespace

bool leaf_ok(crypto::ByteView encryption_key, Suite suite) noexcept {
  return encryption_key.size() == hpke_key_size(suite);
}

bool key_package_ok(const mls::KeyPackage& key_package, Suite suite) noexcept {
  return leaf_ok(key_package.init_key, suite) && leaf_ok(key_package.leaf_node.encryption_key, suite);
}

bool tree_ok(const mls::RatchetTreeNodes& tree, Suite suite) noexcept {
  for (const bool leaves : {true, false}) {
    for (const auto& node : tree.nodes) {
      // The presence test comes first because a blank node has nothing to dereference.
      if (node && is_leaf(*node) == leaves && !leaf_ok(node_key(*node), suite)) return false;
    }
  }
  return true;
}

bool tree_in_ok(const mls::RatchetTreeNodes& tree, Suite suite) noexcept {
  for (const auto& node : tree.nodes) {
    if (node && !leaf_ok(node_key(*node), suite)) return false;
  }
  return true;
}

}  // namespace corvane::groupbase
