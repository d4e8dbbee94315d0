#pragma once

// Shared reading of the interop tree vectors: a case's suite and its trees.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mls/codec/fields.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/schedule/suite.h"
#include "mls/tests/schedule_vectors.h"
#include "mls/tree/public_tree.h"

namespace corvane::mls::test {

// The provider of a case's suite; nothing for a suite we do not offer.
inline std::optional<SuiteProvider> case_suite(const json& entry) {
  auto provider = SuiteProvider::of(static_cast<CipherSuite>(entry.at("cipher_suite").get<uint16_t>()));
  if (!provider) return std::nullopt;
  return *provider;
}

// The tree of a hex-encoded ratchet_tree field; fails the calling test when it does not read.
inline std::optional<PublicTree> tree_field(const json& entry, const char* name) {
  const Bytes bytes = field(entry, name);
  auto nodes = decode_bytes<RatchetTreeNodes>(bytes);
  EXPECT_TRUE(nodes) << "field " << name << ": " << nodes.error().message();
  if (!nodes) return std::nullopt;
  auto tree = PublicTree::from_nodes(*nodes);
  EXPECT_TRUE(tree) << "field " << name << ": " << tree.error().message();
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

inline Bytes tree_bytes(const PublicTree& tree) {
  auto bytes = encode_bytes(tree.to_nodes());
  EXPECT_TRUE(bytes);
  return bytes.value_or(Bytes());
}

}  // namespace corvane::mls::test
