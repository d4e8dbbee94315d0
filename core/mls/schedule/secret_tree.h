#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite_kdf.h"
#include "mls/types.h"

// The secret tree of RFC 9420 section 9: the epoch's encryption_secret at the root, split down the
// tree to one secret per leaf, and from each leaf two hash ratchets (handshake and application)
// whose generations give the keys and nonces of that member's messages.
//
//   tree_node_[N]_secret
//     +--> ExpandWithLabel(., "tree", "left", Nh)  = tree_node_[left(N)]_secret
//     +--> ExpandWithLabel(., "tree", "right", Nh) = tree_node_[right(N)]_secret
//   at a leaf:
//     +--> ExpandWithLabel(., "handshake", "", Nh)   = handshake_ratchet_secret_[N]_[0]
//     +--> ExpandWithLabel(., "application", "", Nh) = application_ratchet_secret_[N]_[0]
//   ratchet_secret_[N]_[j]
//     +--> DeriveTreeSecret(., "key", j, Nk)     = ratchet_key_[N]_[j]
//     +--> DeriveTreeSecret(., "nonce", j, Nn)   = ratchet_nonce_[N]_[j]
//     +--> DeriveTreeSecret(., "secret", j, Nh)  = ratchet_secret_[N]_[j+1]
//
// Secrets are deleted as soon as they are used: a node's secret once its children's are derived, a
// ratchet secret once the next one is, a key once it is handed out. Keys of generations skipped
// over are kept, up to kOutOfOrderTolerance behind the newest, so that late messages can still be
// opened, each once.
namespace corvane::mls {

class Reader;
class Writer;

enum class RatchetType : uint8_t { Handshake, Application };

struct RatchetKey {
  uint32_t generation = 0;
  SecretBytes key;    // Nk bytes
  SecretBytes nonce;  // Nn bytes
};

class SecretTree {
 public:
  // How far behind the newest generation a skipped key is still kept.
  static constexpr uint32_t kOutOfOrderTolerance = 5;
  // How far ahead of a ratchet's next generation a message may be.
  static constexpr uint32_t kMaximumForwardDistance = 1000;
  // A ratchet's next generation once it has handed out its last (2^32 - 1): no key is left.
  static constexpr uint64_t kSpent = uint64_t{UINT32_MAX} + 1;

  // A tree over `n_leaves` leaves (1 to 2^31) with `encryption_secret` (Nh bytes) at its root.
  static Result<SecretTree> create(const SuiteKdf& kdf, ByteView encryption_secret, uint32_t n_leaves);

  [[nodiscard]] uint32_t leaf_count() const noexcept { return n_leaves_; }

  // The key of the next generation of a leaf's ratchet, for a message this member sends.
  Result<RatchetKey> next_key(LeafIndex leaf, RatchetType type);

  // The key of `generation` for a received message, which is then forgotten. Keys of the
  // generations it skips are kept within the tolerance. Fails, leaving the tree unchanged, for a
  // leaf outside the tree, a generation already used or too old, or one more than
  // kMaximumForwardDistance ahead.
  Result<RatchetKey> key(LeafIndex leaf, RatchetType type, uint32_t generation);

  // What key() would return, changing nothing: to open a message before deciding to accept it.
  Result<RatchetKey> peek_key(LeafIndex leaf, RatchetType type, uint32_t generation) const;

  // The whole state, for storage (secret_tree_codec.cpp): the node secrets not yet split and every
  // leaf's ratchets with their next generations and kept keys, so that a key handed out stays
  // used after a reload.
  void encode(Writer& writer) const;
  // Reads that state back for a tree of `kdf`'s suite. Fails for anything a tree could not hold.
  static Result<SecretTree> decode(const SuiteKdf& kdf, Reader& reader);

 private:
  // One hash ratchet: the secret of the next generation and the keys kept for skipped ones. The
  // next generation is 64 bits wide so that a ratchet past generation 2^32 - 1 reads as spent.
  struct Ratchet {
    uint64_t next_generation = 0;
    SecretBytes secret;
    std::map<uint32_t, RatchetKey> skipped;

    [[nodiscard]] Ratchet clone() const;
  };
  struct LeafRatchets {
    Ratchet handshake;
    Ratchet application;
  };
  // A ratchet after handing out a key, and that key.
  struct RatchetStep {
    Ratchet ratchet;
    RatchetKey key;
  };

  // What unlocking a leaf changes: the stored ancestor it starts from is used up, the siblings
  // met on the way down are stored, and the leaf gets its secret.
  struct Descent {
    NodeIndex from;
    std::vector<std::pair<NodeIndex, SecretBytes>> siblings;
    SecretBytes leaf_secret;
  };
  // Everything key() changes, computed before anything is changed: the leaf's first unlocking
  // (when it has none yet) and its ratchet's step.
  struct Staged {
    std::optional<Descent> descent;
    std::optional<LeafRatchets> fresh;
    RatchetStep step;
  };

  SecretTree(const SuiteKdf& kdf, uint32_t n_leaves) : kdf_(kdf), n_leaves_(n_leaves) {}

  Status check_leaf(LeafIndex leaf) const;
  Result<Descent> descend(LeafIndex leaf) const;
  Result<LeafRatchets> leaf_ratchets(ByteView leaf_secret) const;
  Result<RatchetStep> step(const Ratchet& ratchet, uint32_t generation) const;
  Result<RatchetKey> generation_key(ByteView ratchet_secret, uint32_t generation) const;
  Result<Staged> stage(LeafIndex leaf, RatchetType type, uint32_t generation) const;
  RatchetKey apply(LeafIndex leaf, RatchetType type, Staged staged);

  SuiteKdf kdf_;
  uint32_t n_leaves_;
  std::map<NodeIndex, SecretBytes> nodes_;
  std::map<LeafIndex, LeafRatchets> leaves_;
};

}  // namespace corvane::mls
