/*
 * Hands out message keys from a tree of secrets that is split only as far as needed: a leaf is
 * unlocked when its first key is taken. stage computes every change without touching the tree,
 * using descend and leaf_ratchets for a locked leaf and step for the ratchet; apply then stores
 * the result, while peek_key drops it. nodes_ holds the secrets that cover locked leaves and
 * leaves_ the ratchets of unlocked ones, and apply must update both together so that no leaf loses
 * its secret.
 */
#include "mls/schedule/secret_tree.h"

#include <algorithm>
#include <limits>
#include <string>

#include "mls/tree/tree_math.h"

namespace corvane::mls {
namespace {

// A template so that stage gets a const ratchet and apply one it can assign to.
template <class Ratchets>
auto& select(Ratchets& ratchets, RatchetType type) {
  return type == RatchetType::Handshake ? ratchets.handshake : ratchets.application;
}

}  // namespace

SecretTree::Ratchet SecretTree::Ratchet::clone() const {
  Ratchet copy{next_generation, secret.clone(), {}};
  for (const auto& [generation, kept] : skipped)
    copy.skipped.emplace(generation, RatchetKey{generation, kept.key.clone(), kept.nonce.clone()});
  return copy;
}

Result<SecretTree> SecretTree::create(const SuiteKdf& kdf, ByteView encryption_secret, uint32_t n_leaves) {
  if (n_leaves == 0 || n_leaves > kMaxLeaves) return fail("secret tree must have 1 to 2^31 leaves");
  if (encryption_secret.size() != kdf.hash_size())
    return fail("encryption secret must be " + std::to_string(kdf.hash_size()) + " bytes");
  SecretTree tree(kdf, n_leaves);
  // Only the root is stored, whatever the leaf count; descend derives the rest on demand.
  tree.nodes_.emplace(root(n_leaves), SecretBytes(encryption_secret));
  return tree;
}

Result<RatchetKey> SecretTree::next_key(LeafIndex leaf, RatchetType type) {
  // A locked leaf has no entry yet, and its ratchets will start at generation 0.
  uint64_t generation = 0;
  if (auto found = leaves_.find(leaf); found != leaves_.end()) generation = select(found->second, type).next_generation;
  // Must come before the cast, which would turn 2^32 into 0 and ask for a generation long since
  // passed.
  if (generation >= SecretTree::kSpent) return fail(ErrorKind::Misuse, "sending ratchet has used its last generation");
  return key(leaf, type, static_cast<uint32_t>(generation));
}

Result<RatchetKey> SecretTree::key(LeafIndex leaf, RatchetType type, uint32_t generation) {
  auto staged = stage(leaf, type, generation);
  if (!staged) return std::unexpected(staged.error());
  return apply(leaf, type, std::move(*staged));
}

Result<RatchetKey> SecretTree::peek_key(LeafIndex leaf, RatchetType type, uint32_t generation) const {
  auto staged = stage(leaf, type, generation);
  if (!staged) return std::unexpected(staged.error());
  // The staged state is discarded, so a later key() call for the same generation still succeeds
  // and gives the same key.
  return std::move(staged->step.key);
}

Status SecretTree::check_leaf(LeafIndex leaf) const {
  if (leaf.value >= n_leaves_)
    return fail("leaf " + std::to_string(leaf.value) + " is outside the secret tree of " + std::to_string(n_leaves_) +
                " leaves");
  return {};
}

Result<SecretTree::Staged> SecretTree::stage(LeafIndex leaf, RatchetType type, uint32_t generation) const {
  if (auto ok = check_leaf(leaf); !ok) return std::unexpected(ok.error());
  Staged staged;
  const Ratchet* ratchet = nullptr;
  if (auto found = leaves_.find(leaf); found != leaves_.end()) {
    ratchet = &select(found->second, type);
  } else {
    auto descent = descend(leaf);
    if (!descent) return std::unexpected(descent.error());
    auto fresh = leaf_ratchets(descent->leaf_secret.view());
    if (!fresh) return std::unexpected(fresh.error());
    // Moved only now, because leaf_ratchets above reads the leaf secret through a view.
    staged.descent = std::move(*descent);
    staged.fresh = std::move(*fresh);
    ratchet = &select(*staged.fresh, type);
  }
  auto stepped = step(*ratchet, generation);
  if (!stepped) return std::unexpected(stepped.error());
  staged.step = std::move(*stepped);
  return staged;
}

RatchetKey SecretTree::apply(LeafIndex leaf, RatchetType type, Staged staged) {
  if (staged.descent) {
    // With the ancestor gone, the leaf's secret can't be derived again; the siblings stored next
    // keep the other leaves below it reachable.
    nodes_.erase(staged.descent->from);
    for (auto& [node, secret] : staged.descent->siblings) nodes_.insert_or_assign(node, std::move(secret));
  }
  auto found = leaves_.find(leaf);
  // staged.fresh is set only if the leaf was locked when staged, so the tree must not change
  // between stage and apply. Both ratchets are stored here; the next line replaces the one that
  // stepped, and the other stays at generation 0.
  if (found == leaves_.end()) found = leaves_.emplace(leaf, std::move(*staged.fresh)).first;
  select(found->second, type) = std::move(staged.step.ratchet);
  return std::move(staged.step.key);
}

Result<SecretTree::Descent> SecretTree::descend(LeafIndex leaf) const {
  const NodeIndex target = node_of(leaf);
  auto path = direct_path(target, n_leaves_);
  if (!path) return std::unexpected(path.error());
  // The nearest stored secret on the way up from the leaf; every leaf not yet unlocked has one.
  NodeIndex from = target;
  auto stored = nodes_.find(target);
  for (size_t i = 0; stored == nodes_.end() && i < path->size(); ++i) {
    from = (*path)[i];
    stored = nodes_.find(from);
  }
  if (stored == nodes_.end()) {
    return fail(ErrorKind::Internal, "secret tree has lost the secret of leaf " + std::to_string(leaf.value));
  }

  // A clone, since the stored secret must survive if a later step fails or the caller only peeks.
  Descent descent{from, {}, stored->second.clone()};
  // With 4 leaves and only the root (node 3) stored, leaf 2 is node 4: from 3 go right, keeping
  // node 1, then from 5 go left, keeping node 6. Leaf 3 is later found at node 6 without any
  // split. If the leaf's own secret is stored, the loop doesn't run.
  for (NodeIndex node = from; node != target;) {
    auto left_secret =
        kdf_.expand_with_label(descent.leaf_secret.view(), "tree", crypto::as_bytes("left"), kdf_.hash_size());
    if (!left_secret) return std::unexpected(left_secret.error());
    auto right_secret =
        kdf_.expand_with_label(descent.leaf_secret.view(), "tree", crypto::as_bytes("right"), kdf_.hash_size());
    if (!right_secret) return std::unexpected(right_secret.error());
    // In the array form, everything left of a node has a smaller index.
    const bool go_left = target < node;
    // Both children exist, because a node other than the target on this path is a parent.
    const NodeIndex left_node = *left(node);
    const NodeIndex right_node = *right(node);
    if (go_left) {
      descent.siblings.emplace_back(right_node, std::move(*right_secret));
      descent.leaf_secret = std::move(*left_secret);
      node = left_node;
    } else {
      descent.siblings.emplace_back(left_node, std::move(*left_secret));
      descent.leaf_secret = std::move(*right_secret);
      node = right_node;
    }
  }
  return descent;
}

// Both ratchets are derived at once because apply doesn't store the leaf secret; one left for
// later could no longer be derived.
Result<SecretTree::LeafRatchets> SecretTree::leaf_ratchets(ByteView leaf_secret) const {
  auto handshake = kdf_.expand_with_label(leaf_secret, "handshake", {}, kdf_.hash_size());
  if (!handshake) return std::unexpected(handshake.error());
  auto application = kdf_.expand_with_label(leaf_secret, "application", {}, kdf_.hash_size());
  if (!application) return std::unexpected(application.error());
  return LeafRatchets{Ratchet{0, std::move(*handshake), {}}, Ratchet{0, std::move(*application), {}}};
}

Result<RatchetKey> SecretTree::generation_key(ByteView ratchet_secret, uint32_t generation) const {
  auto key = kdf_.derive_tree_secret(ratchet_secret, "key", generation, kdf_.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = kdf_.derive_tree_secret(ratchet_secret, "nonce", generation, kdf_.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  return RatchetKey{generation, std::move(*key), std::move(*nonce)};
}

Result<SecretTree::RatchetStep> SecretTree::step(const Ratchet& ratchet, uint32_t generation) const {
  if (generation < ratchet.next_generation) {
    // A late message: only a kept key of a skipped generation can open it, and only once.
    auto kept = ratchet.skipped.find(generation);
    if (kept == ratchet.skipped.end())
      return fail("key of generation " + std::to_string(generation) + " was already used or has expired");
    // The key is removed from the copy only, so it stays available until apply stores that copy.
    // The next generation doesn't move.
    RatchetStep out{ratchet.clone(), RatchetKey{generation, kept->second.key.clone(), kept->second.nonce.clone()}};
    out.ratchet.skipped.erase(generation);
    return out;
  }
  // The subtraction can't wrap, since smaller generations returned above. With next generation 10,
  // 1010 is accepted and 1011 refused. A spent ratchet never gets here, as its next generation
  // exceeds every 32-bit value.
  if (generation - ratchet.next_generation > kMaximumForwardDistance)
    return fail("generation " + std::to_string(generation) + " is too far ahead of the ratchet");

  // Keys kept so far stay only while within the tolerance of the new newest generation.
  RatchetStep out;
  for (const auto& [kept_generation, kept] : ratchet.skipped) {
    if (generation - kept_generation <= kOutOfOrderTolerance)
      out.ratchet.skipped.emplace(kept_generation, RatchetKey{kept_generation, kept.key.clone(), kept.nonce.clone()});
  }
  SecretBytes secret = ratchet.secret.clone();
  // From next generation 3 to a requested 10, generations 3 and 4 only advance the secret, 5 to 9
  // are kept as skipped, and 10 is returned.
  for (auto j = static_cast<uint32_t>(ratchet.next_generation);; ++j) {
    if (j == generation || generation - j <= kOutOfOrderTolerance) {
      auto key = generation_key(secret.view(), j);
      if (!key) return std::unexpected(key.error());
      if (j == generation)
        out.key = std::move(*key);
      else
        out.ratchet.skipped.emplace(j, std::move(*key));
    }
    // Runs for the requested generation too, so the stored secret can't reproduce the key just
    // handed out.
    auto next = kdf_.derive_tree_secret(secret.view(), "secret", j, kdf_.hash_size());
    if (!next) return std::unexpected(next.error());
    secret = std::move(*next);
    // The exit is here and not in the loop condition because at generation 2^32 - 1 the increment
    // would wrap j to 0 and the loop would go on.
    if (j == generation) break;
  }
  // Widened before adding, so the last generation gives kSpent and not 0.
  out.ratchet.next_generation = uint64_t{generation} + 1;
  out.ratchet.secret = std::move(secret);
  return out;
}

}  // namespace corvane::mls
