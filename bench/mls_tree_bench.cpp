// TreeKEM: creating an UpdatePath and applying one, in full trees of 2, 64 and 1,024 leaves on both
// room suites. Every parent holds a key, as in a group whose members have all committed, so a path
// is sealed once per level. The receiver is the last leaf, which reads the secret at the root.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "mls/schedule/suite.h"
#include "mls/tree/public_tree.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_math.h"
#include "mls/treekem/private_tree.h"
#include "mls/treekem/treekem.h"

#include "bench_must.h"

namespace corvane::mls {
namespace {

// Builds a whole ratchet tree directly from its nodes, without running any commits, then times a
// path made by leaf 0 and the same path applied by the last leaf. full_tree keeps what the two
// sides need: the public tree, the group context, the sender's signing key and the receiver's
// private tree. The tree and the receiver are const in both loops, so each iteration starts from
// the same state. The first benchmark argument is an index into kSuites, the second the number of
// leaves.
constexpr CipherSuite kSuites[] = {CipherSuite::X25519Aes128GcmSha256Ed25519,
                                   CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519};

using corvane::bench::must;

// A full tree with the sender at leaf 0 and the receiver at the last leaf, and what each holds.
struct FullTree {
  SuiteProvider suite;
  PublicTree tree;
  GroupContext context;
  SecretBytes sender_signature_key;
  std::optional<PrivateTree> receiver;
};

FullTree full_tree(CipherSuite suite_code, uint32_t n_leaves) {
  const SuiteProvider suite = must(SuiteProvider::of(suite_code));
  SecretBytes sender_signature_key = crypto::ed25519_new_seed();
  const Bytes sender_public_key = must(suite.signature_public_key(sender_signature_key.view()));

  RatchetTreeNodes nodes;
  // Leaves sit at even indexes and parents at odd ones: 4 leaves take 7 nodes, with parents at 1,
  // 3 and 5.
  nodes.nodes.resize(node_width(n_leaves));
  SecretBytes receiver_leaf_key;
  for (uint32_t i = 0; i < n_leaves; ++i) {
    auto pair = must(suite.generate_key_pair());
    // Filled in place: moving whole nodes around trips a false GCC 12 warning.
    auto& leaf = nodes.nodes[node_of(LeafIndex(i)).value].emplace().value.emplace<LeafNode>();
    leaf.encryption_key = std::move(pair.public_key);
    // Leaf 0 is the one that signs, so it alone needs a real key; the others get 32 random bytes.
    leaf.signature_key = i == 0 ? sender_public_key : crypto::random_bytes(32).expose();
    // The low two bytes of the index keep identities distinct: leaf 300 gets 44 and 1.
    leaf.credential = Credential::basic(Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
    leaf.capabilities.credentials = {CredentialType::Basic};
    if (i == n_leaves - 1) receiver_leaf_key = std::move(pair.private_key);
  }
  std::vector<std::pair<NodeIndex, SecretBytes>> path_secrets;
  for (uint32_t n = 1; n < nodes.nodes.size(); n += 2) {
    SecretBytes secret = crypto::random_bytes(suite.kdf().hash_size());
    // The public key put in the tree comes from the path secret by way of the "node" secret, as
    // MLS derives it, so that the receiver can work out the matching private key from the path
    // secret alone.
    auto node_secret = must(suite.kdf().derive_secret(secret.view(), "node"));
    auto pair = must(suite.derive_key_pair(node_secret.view()));
    nodes.nodes[n].emplace().value.emplace<ParentNode>().encryption_key = std::move(pair.public_key);
    path_secrets.emplace_back(NodeIndex(n), std::move(secret));
  }
  PublicTree tree = must(PublicTree::from_nodes(nodes));

  const LeafIndex receiver_leaf(n_leaves - 1);
  PrivateTree receiver(receiver_leaf, std::move(receiver_leaf_key));
  // Keeps the secrets of the receiver's ancestors only. With 4 leaves the receiver is node 6, so
  // it gets those of nodes 3 and 5 but not of node 1.
  for (const auto& [node, secret] : path_secrets)
    if (is_in_subtree(node_of(receiver_leaf), node)) must(receiver.add_path_secret(tree, suite, node, secret.view()));

  GroupContext context;
  context.cipher_suite = suite_code;
  context.group_id = Bytes(16, 0x47);
  context.epoch = Epoch(7);
  // Taken once the tree is complete, as the context must carry the hash of this very tree.
  context.tree_hash = must(tree_hash(tree, suite.kdf()));
  context.confirmed_transcript_hash = Bytes(suite.kdf().hash_size(), 0x43);
  return {suite, std::move(tree), std::move(context), std::move(sender_signature_key), std::move(receiver)};
}

PathRequest request_of(const FullTree& full) {
  // The request holds a view of the signing key, so full must outlive it.
  return PathRequest{LeafIndex(0), full.sender_signature_key.view(), full.context, {}, std::nullopt};
}

void BM_UpdatePath_Create(benchmark::State& state) {
  const FullTree full = full_tree(kSuites[static_cast<size_t>(state.range(0))], static_cast<uint32_t>(state.range(1)));
  const PathRequest request = request_of(full);
  for (auto _ : state) benchmark::DoNotOptimize(must(create_update_path(full.tree, full.suite, request)));
  state.SetLabel(std::string(full.suite.name()));
}

void BM_UpdatePath_Apply(benchmark::State& state) {
  const FullTree full = full_tree(kSuites[static_cast<size_t>(state.range(0))], static_cast<uint32_t>(state.range(1)));
  const CreatedPath created = must(create_update_path(full.tree, full.suite, request_of(full)));
  for (auto _ : state) {
    auto applied = must(
        apply_update_path(full.tree, *full.receiver, full.suite, LeafIndex(0), created.update_path, full.context, {}));
    benchmark::DoNotOptimize(applied.commit_secret.data());
  }
  state.SetLabel(std::string(full.suite.name()));
}

void tree_sizes(benchmark::internal::Benchmark* benchmark) {
  // Argument order must match range(0) and range(1) above. The leaf counts give paths of 1, 6 and
  // 10 levels.
  for (const int64_t suite : {0, 1})
    for (const int64_t leaves : {2, 64, 1024}) benchmark->Args({suite, leaves});
  benchmark->ArgNames({"suite", "leaves"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_UpdatePath_Create)->Apply(tree_sizes);
BENCHMARK(BM_UpdatePath_Apply)->Apply(tree_sizes);

}  // namespace
}  // namespace corvane::mls
