#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tree/tree_math.h"

// The stored form of a secret tree:
//
//   struct {
//     uint32 generation;
//     opaque key<V>;
//     opaque nonce<V>;
//   } KeptKey;
//
//   struct {
//     uint64 next_generation;
//     opaque secret<V>;
//     KeptKey skipped<V>;        // ascending generations
//   } Ratchet;
//
//   struct {
//     uint32 leaf_count;
//     struct { uint32 node; opaque secret<V>; } nodes<V>;                     // ascending nodes
//     struct { uint32 leaf; Ratchet handshake; Ratchet application; } leaves<V>;  // ascending leaves
//   } SecretTreeState;
namespace corvane::mls {
namespace {

// Reads the items of a vector<V> whose `index(item)` must rise strictly, as the encoder writes them.
template <class Read>
Status read_ascending(Reader& reader, std::string_view what, Read&& read_item) {
  std::optional<uint64_t> last;
  return reader.vector([&](Reader& items) -> Status {
    auto index = read_item(items);
    if (!index) return std::unexpected(index.error());
    if (last && *index <= *last) return fail(ErrorKind::Malformed, std::string(what) + " are not in ascending order");
    last = *index;
    return {};
  });
}

// An opaque<V> secret of exactly `size` bytes, copied straight into wiped memory; the error names
// `what`.
Result<SecretBytes> read_secret(Reader& reader, size_t size, std::string_view what) {
  auto bytes = reader.opaque_view();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() != size)
    return fail(std::string(what) + " must be " + std::to_string(size) + " bytes, not " +
                std::to_string(bytes->size()));
  return SecretBytes(*bytes);
}

}  // namespace

void SecretTree::encode(Writer& writer) const {
  auto write_ratchet = [](Writer& out, const Ratchet& ratchet) {
    out.u64(ratchet.next_generation);
    out.opaque(ratchet.secret.view());
    out.vector([&ratchet](Writer& items) {
      for (const auto& [generation, kept] : ratchet.skipped) {
        items.u32(generation);
        items.opaque(kept.key.view());
        items.opaque(kept.nonce.view());
      }
    });
  };
  writer.u32(n_leaves_);
  writer.vector([this](Writer& items) {
    for (const auto& [node, secret] : nodes_) {
      items.u32(node.value);
      items.opaque(secret.view());
    }
  });
  writer.vector([&](Writer& items) {
    for (const auto& [leaf, ratchets] : leaves_) {
      items.u32(leaf.value);
      write_ratchet(items, ratchets.handshake);
      write_ratchet(items, ratchets.application);
    }
  });
}

Result<SecretTree> SecretTree::decode(const SuiteKdf& kdf, Reader& reader) {
  auto n_leaves = reader.u32();
  if (!n_leaves) return std::unexpected(n_leaves.error());
  if (*n_leaves == 0 || *n_leaves > kMaxLeaves)
    return fail(ErrorKind::Malformed, "secret tree must have 1 to 2^31 leaves");
  SecretTree tree(kdf, *n_leaves);

  Status nodes = read_ascending(reader, "secret tree nodes", [&](Reader& items) -> Result<uint64_t> {
    auto node = items.u32();
    if (!node) return std::unexpected(node.error());
    // Siblings met on the way down may lie in the blank right part of the full tree under the root.
    if (uint64_t{*node} > 2 * uint64_t{root(*n_leaves).value}) {
      return fail(ErrorKind::Malformed, "secret tree node " + std::to_string(*node) + " is outside the tree");
    }
    auto secret = read_secret(items, kdf.hash_size(), "secret tree node secret");
    if (!secret) return std::unexpected(secret.error());
    tree.nodes_.emplace(NodeIndex(*node), std::move(*secret));
    return *node;
  });
  if (!nodes) return std::unexpected(nodes.error());

  auto read_ratchet = [&kdf](Reader& items) -> Result<Ratchet> {
    Ratchet ratchet;
    auto next = items.u64();
    if (!next) return std::unexpected(next.error());
    if (*next > SecretTree::kSpent) return fail(ErrorKind::Malformed, "ratchet generation is out of range");
    ratchet.next_generation = *next;
    auto secret = read_secret(items, kdf.hash_size(), "ratchet secret");
    if (!secret) return std::unexpected(secret.error());
    ratchet.secret = std::move(*secret);
    Status kept = read_ascending(items, "kept ratchet keys", [&](Reader& keys) -> Result<uint64_t> {
      auto generation = keys.u32();
      if (!generation) return std::unexpected(generation.error());
      // Kept keys are of skipped generations within the tolerance below the newest one.
      if (*generation >= ratchet.next_generation || ratchet.next_generation - 1 - *generation > kOutOfOrderTolerance)
        return fail(ErrorKind::Malformed,
                    "kept ratchet key of generation " + std::to_string(*generation) + " is out of range");
      auto key = read_secret(keys, kdf.key_size(), "ratchet key");
      if (!key) return std::unexpected(key.error());
      auto nonce = read_secret(keys, kdf.nonce_size(), "ratchet nonce");
      if (!nonce) return std::unexpected(nonce.error());
      ratchet.skipped.emplace(*generation, RatchetKey{*generation, std::move(*key), std::move(*nonce)});
      return *generation;
    });
    if (!kept) return std::unexpected(kept.error());
    return ratchet;
  };
  Status leaves = read_ascending(reader, "secret tree leaves", [&](Reader& items) -> Result<uint64_t> {
    auto leaf = items.u32();
    if (!leaf) return std::unexpected(leaf.error());
    if (*leaf >= *n_leaves)
      return fail(ErrorKind::Malformed, "secret tree leaf " + std::to_string(*leaf) + " is outside the tree");
    // A leaf's secret is used up once its ratchets exist.
    if (tree.nodes_.contains(node_of(LeafIndex(*leaf)))) {
      return fail(ErrorKind::Malformed,
                  "secret tree leaf " + std::to_string(*leaf) + " holds both its secret and its ratchets");
    }
    auto handshake = read_ratchet(items);
    if (!handshake) return std::unexpected(handshake.error());
    auto application = read_ratchet(items);
    if (!application) return std::unexpected(application.error());
    tree.leaves_.emplace(LeafIndex(*leaf), LeafRatchets{std::move(*handshake), std::move(*application)});
    return *leaf;
  });
  if (!leaves) return std::unexpected(leaves.error());
  return tree;
}

}  // namespace corvane::mls
