/*
 * Turns a group's public state into bytes and back, and accepts stored bytes only once their parts
 * agree with each other. The format has no field tags, so the decoder reads in the order the
 * encoder writes: suite, context, tree nodes, interim hash, then the pending proposals. Decoding
 * parses all of that first, then checks suite, version, lengths and extensions, rebuilds the tree
 * and compares its hash with the context. A PublicGroup is built after the last check has passed.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/publicgroup/proposal_store.h"
#include "mls/publicgroup/public_group.h"
#include "mls/tree/tree_hash.h"

// The stored form of a group's public state:
//
//   struct {
//     opaque ref<V>;
//     Proposal proposal;
//     Sender sender;
//   } PendingProposal;
//
//   struct {
//     CipherSuite cipher_suite;
//     GroupContext group_context;
//     optional<Node> ratchet_tree<V>;
//     opaque interim_transcript_hash<V>;
//     PendingProposal pending_proposals<V>;
//   } PublicGroupState;
namespace corvane::mls {

void ProposalStore::encode(Writer& writer) const {
  writer.vector([this](Writer& items) {
    for (const PendingProposal& pending : pending_) write_fields(items, pending.ref, pending.proposal, pending.sender);
  });
}

Result<ProposalStore> ProposalStore::decode(Reader& reader) {
  ProposalStore store;
  Status items = reader.vector([&store](Reader& item) -> Status {
    PendingProposal pending;
    if (auto read = read_fields(item, pending.ref, pending.proposal, pending.sender); !read) return read;
    // A ref identifies one pending proposal, so a repeat is refused. The search comes before
    // keep(), since afterwards it would find the item just stored.
    if (store.find(pending.ref) != nullptr) return fail(ErrorKind::Malformed, "pending proposals hold one ref twice");
    store.keep(std::move(pending));
    return {};
  });
  if (!items) return std::unexpected(items.error());
  return store;
}

void PublicGroup::encode(Writer& writer) const {
  // The tree is written as its flat node list, which decode turns back into a tree with
  // from_nodes.
  write_fields(writer, suite_.suite(), context_, tree_.to_nodes(), interim_transcript_hash_);
  pending_.encode(writer);
}

Result<PublicGroup> PublicGroup::decode(Reader& reader) {
  CipherSuite cipher_suite{};
  GroupContext context;
  RatchetTreeNodes nodes;
  Bytes interim_hash;
  if (auto read = read_fields(reader, cipher_suite, context, nodes, interim_hash); !read)
    return std::unexpected(read.error());
  auto pending = ProposalStore::decode(reader);
  if (!pending) return std::unexpected(pending.error());

  auto suite = SuiteProvider::of(cipher_suite);
  if (!suite) return std::unexpected(suite.error());
  // The suite is stored twice, by itself and inside the context. The lengths and the tree hash
  // below use the first copy, so both must agree.
  if (context.cipher_suite != cipher_suite)
    return fail(ErrorKind::Malformed, "group's suite differs from its context's");
  if (context.version != ProtocolVersion::Mls10)
    return fail(ErrorKind::Malformed, "group uses a protocol version other than mls10");
  const size_t hash_size = suite->kdf().hash_size();
  // An empty hash is accepted; any other must be exactly as long as the suite's hash, which is 32
  // bytes for SHA-256.
  if (!interim_hash.empty() && interim_hash.size() != hash_size) {
    return fail(ErrorKind::Malformed, "group's interim transcript hash has the wrong length");
  }
  const bool refs_ok = std::all_of(pending->all().begin(), pending->all().end(),
                                   [hash_size](const PendingProposal& p) { return p.ref.size() == hash_size; });
  if (!refs_ok) return fail(ErrorKind::Malformed, "a pending proposal's ref has the wrong length");
  auto senders = check_context_extensions(context.extensions);
  if (!senders) return std::unexpected(senders.error());

  auto tree = PublicTree::from_nodes(nodes);
  if (!tree) return fail(ErrorKind::Malformed, "group's ratchet tree does not read: " + tree.error().message());
  // The tree hash of the context covers the whole tree: a damaged node shows here.
  auto hash = tree_hash(*tree, suite->kdf());
  if (!hash) return std::unexpected(hash.error());
  if (*hash != context.tree_hash)
    return fail(ErrorKind::Malformed, "group's ratchet tree does not match its tree hash");

  // The suite, context and tree are moved from here, so checks that read them must stay above this
  // line.
  PublicGroup group(std::move(*suite), std::move(context), std::move(*tree), std::move(interim_hash),
                    std::move(*senders));
  // The constructor takes no proposals, so they are put in afterwards.
  group.pending_ = std::move(*pending);
  return group;
}

}  // namespace corvane::mls
