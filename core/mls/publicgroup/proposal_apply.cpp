/*
 * Turns a commit's proposal list into the provisional tree and context of the next epoch. A first
 * pass checks each proposal against the group before the commit and gathers what it asks for. Only
 * when the list as a whole is accepted are changes made, on a copy: context extensions, updates,
 * removes, then adds. The resulting leaves and keys are checked at the end. The group itself is
 * only read, so a failure needs no undoing.
 */
#include "mls/publicgroup/proposal_apply.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

#include "mls/keypackages/key_package_validation.h"
#include "mls/keypackages/leaf_node_validation.h"

namespace corvane::mls {
namespace {

template <class T>
bool contains(const std::vector<T>& values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Takes its argument by value because it sorts it; callers move their list in.
bool has_duplicate(std::vector<Bytes> values) {
  // Ordered by length first, then by content: only equal values need to end up side by side. (GCC
  // 12 at -O3 misreads the bound of the memcmp inside std::vector's own ordering.)
  std::sort(values.begin(), values.end(), [](const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    // Empty values are tested first because data() may then be null, which memcmp must not be
    // given. Two empty values compare as equal.
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
  });
  return std::adjacent_find(values.begin(), values.end()) != values.end();
}

// No signature key in two leaves and no encryption key in two nodes of the provisional tree.
Status check_provisional_keys_unique(const PublicTree& tree) {
  std::vector<Bytes> signature_keys;
  std::vector<Bytes> encryption_keys;
  // Walks leaves and parents alike and skips blank nodes. Since both kinds feed the same list of
  // encryption keys, a leaf that shares its key with a parent is found too.
  for (uint32_t n = 0; n < tree.node_count(); ++n) {
    const Node* node = tree.node(NodeIndex(n));
    if (node == nullptr) continue;
    if (const auto* leaf = std::get_if<LeafNode>(&node->value)) {
      signature_keys.push_back(leaf->signature_key);
      encryption_keys.push_back(leaf->encryption_key);
    } else {
      encryption_keys.push_back(std::get<ParentNode>(node->value).encryption_key);
    }
  }
  if (has_duplicate(std::move(signature_keys))) return fail("two members would share a signature key");
  if (has_duplicate(std::move(encryption_keys))) return fail("two nodes would share an encryption key");
  return {};
}

// One proposal of these types is enough: Add with Remove needs a path, while Add or PreSharedKey
// alone does not.
bool path_required_for(ProposalType type) {
  return type == ProposalType::Update || type == ProposalType::Remove || type == ProposalType::ExternalInit ||
         type == ProposalType::GroupContextExtensions;
}

// What the list asks for, gathered and checked proposal by proposal before anything is applied.
struct Gathered {
  // Null while no such proposal was seen. The pointers in this struct refer to the caller's
  // proposal list, which must outlive it.
  const GroupContextExtensions* extensions = nullptr;
  std::vector<std::pair<LeafIndex, const LeafNode*>> updates;
  std::vector<LeafIndex> removes;
  // Each added key package, and whether it came validated.
  std::vector<std::pair<const KeyPackage*, bool>> adds;
  size_t external_inits = 0;
};

// Checks proposals one at a time against the group before the commit, remembering earlier ones to
// find conflicts. Changes to the tree and context are only gathered; PSKs, ReInit and ExternalInit
// go straight into the provisional state. An instance serves one list, because what it remembers
// is never reset.
class ListChecker {
 public:
  ListChecker(const PublicGroup& group, std::optional<LeafIndex> committer, AddsByValue adds_by_value,
              ProvisionalState& state)
      : group_(group), committer_(committer), adds_by_value_(adds_by_value), state_(state) {}

  // Overload resolution picks the check_one for the type held. The item goes along because some
  // checks need its sender or whether it came by reference.
  Status check(const CommittedProposal& item) {
    return std::visit([this, &item](const auto& proposal) { return check_one(proposal, item); }, item.proposal.value);
  }
  Gathered& gathered() noexcept { return gathered_; }

 private:
  // Shared by Update and Remove, so an Update from leaf 3 and a Remove of leaf 3 conflict in
  // either order, as do two Removes of it.
  Status touch(LeafIndex leaf) {
    if (contains(touched_, leaf)) return fail("two proposals update or remove " + leaf_text(leaf));
    touched_.push_back(leaf);
    return {};
  }

  Status check_one(const Add& add, const CommittedProposal& item) {
    if (add.key_package.cipher_suite != group_.context().cipher_suite) {
      return fail("an added key package is of another cipher suite");
    }
    // The flag is set only if the proposal came by value and the caller declared such adds
    // validated; an Add by reference is validated in full later.
    gathered_.adds.emplace_back(&add.key_package, !item.by_reference && adds_by_value_ == AddsByValue::Validated);
    return {};
  }

  Status check_one(const Update& update, const CommittedProposal& item) {
    if (!item.by_reference) return fail("a commit can carry an Update only by reference");
    const auto* sender = std::get_if<MemberSender>(&item.sender.value);
    if (sender == nullptr) return fail("an Update must come from a member");
    // Looked up in the tree before the commit, so the new encryption key is compared with the one
    // the member holds now.
    const LeafNode* current = group_.tree().leaf_node(sender->leaf_index);
    if (current == nullptr) return fail("Update from " + leaf_text(sender->leaf_index) + ", which holds no member");
    // For an external commit committer_ is empty and equals no leaf index.
    if (committer_ == sender->leaf_index) return fail("a committer cannot commit its own Update");
    if (update.leaf_node.encryption_key == current->encryption_key) {
      return fail("an Update must bring a new encryption key");
    }
    if (auto touched = touch(sender->leaf_index); !touched) return touched;
    gathered_.updates.emplace_back(sender->leaf_index, &update.leaf_node);
    return {};
  }

  Status check_one(const Remove& remove, const CommittedProposal&) {
    // The tree before the commit decides, so a Remove cannot aim at a member added by the same
    // commit.
    if (group_.tree().leaf_node(remove.removed) == nullptr) {
      return fail("Remove of " + leaf_text(remove.removed) + ", which holds no member");
    }
    if (committer_ == remove.removed) return fail("a committer cannot remove itself");
    if (auto touched = touch(remove.removed); !touched) return touched;
    gathered_.removes.push_back(remove.removed);
    return {};
  }

  Status check_one(const PreSharedKey& psk, const CommittedProposal&) {
    if (psk.psk.psk_nonce.size() != group_.suite().kdf().hash_size()) {
      return fail("a PreSharedKey nonce has the wrong length");
    }
    if (const auto* resumption = std::get_if<ResumptionPskId>(&psk.psk.id);
        resumption != nullptr && resumption->usage != ResumptionPskUsage::Application) {
      return fail("a commit's resumption PSK must have usage application");
    }
    // Compares the ID without the nonce: the same PSK with two different nonces still counts as
    // named twice.
    for (const PreSharedKeyId& seen : state_.psks) {
      if (seen.id == psk.psk.id) return fail("two PreSharedKey proposals name the same PSK");
    }
    state_.psks.push_back(psk.psk);
    return {};
  }

  Status check_one(const ReInit& reinit, const CommittedProposal&) {
    if (reinit.version != ProtocolVersion::Mls10) return fail("a ReInit asks for an unknown protocol version");
    if (auto extensions = check_unique_extension_types(reinit.extensions); !extensions) return extensions;
    // Whether the ReInit stands alone is decided in apply_proposals, which knows the length of the
    // list.
    state_.reinit = reinit;
    return {};
  }

  Status check_one(const ExternalInit& init, const CommittedProposal&) {
    if (init.kem_output.size() != group_.suite().hpke_encapsulation_size()) {
      return fail("an ExternalInit's kem_output has the wrong length");
    }
    // Counted because the state holds only the latest one; apply_proposals then requires exactly
    // one for an external commit.
    ++gathered_.external_inits;
    state_.external_init = init;
    return {};
  }

  Status check_one(const GroupContextExtensions& extensions, const CommittedProposal&) {
    if (gathered_.extensions != nullptr) return fail("a commit can carry only one GroupContextExtensions");
    // Only validity matters here; the value returned on success is not used.
    if (auto valid = check_context_extensions(extensions.extensions); !valid) return std::unexpected(valid.error());
    gathered_.extensions = &extensions;
    return {};
  }

  const PublicGroup& group_;
  // Empty when the commit comes from an external joiner, who has no leaf yet.
  std::optional<LeafIndex> committer_;
  AddsByValue adds_by_value_;
  ProvisionalState& state_;
  Gathered gathered_;
  std::vector<LeafIndex> touched_;
};

// Who may propose what (section 12.1.8), and what an external commit may cover (section 12.4.3.2).
Status check_sender(const CommittedProposal& item, const Sender& committer, bool external_commit) {
  // Judges a proposal by its sender and type alone, before its content is looked at. A regular
  // commit may carry an external sender's Remove by reference, for example, but not by value, as
  // the sender would not be the committer.
  const ProposalType type = item.proposal.proposal_type();
  if (external_commit && item.by_reference) return fail("an external commit cannot carry proposals by reference");
  if (!item.by_reference && !(item.sender == committer)) return fail("a proposal by value must be the committer's");
  const SenderType from = item.sender.sender_type();
  if (from == SenderType::External && (type == ProposalType::Update || type == ProposalType::ExternalInit)) {
    return fail("an external sender cannot propose an Update or ExternalInit");
  }
  if (from == SenderType::NewMemberProposal && type != ProposalType::Add) {
    return fail("a new member can propose only its own Add");
  }
  if (external_commit && type != ProposalType::ExternalInit && type != ProposalType::Remove &&
      type != ProposalType::PreSharedKey) {
    return fail("an external commit may carry only ExternalInit, Remove and PreSharedKey proposals");
  }
  if (!external_commit && type == ProposalType::ExternalInit) {
    return fail("only an external commit has an ExternalInit");
  }
  return {};
}

Status check_member_leaf(const PublicGroup& group, const ProvisionalState& state, LeafIndex member) {
  // `member` must hold a leaf in the provisional tree, since the pointer is used without a test;
  // the caller takes it from members().
  const LeafNode& leaf = *state.tree.leaf_node(member);
  LeafNodeRules rules;
  // The leaf's own source is used because members' leaves may stem from a key package, an Update
  // or a commit.
  rules.source = leaf.leaf_node_source();
  rules.group_id = state.context.group_id;
  rules.leaf_index = member;
  rules.group_extensions = state.context.extensions;
  if (auto valid = validate_leaf_node(group.suite(), leaf, rules); !valid) {
    return fail(leaf_text(member) + " is not valid: " + valid.error().message());
  }
  return check_extensions_supported(leaf, state.context.extensions);
}

}  // namespace

// The order of the steps is part of the result: it decides which extensions leaves are checked
// against and which leaf an added member gets.
Result<ProvisionalState> apply_proposals(const PublicGroup& group, const Sender& committer,
                                         std::span<const CommittedProposal> proposals, const ProposalListRules& rules,
                                         AddsByValue adds_by_value) {
  const bool external_commit = committer.sender_type() == SenderType::NewMemberCommit;
  std::optional<LeafIndex> committer_leaf;
  if (const auto* member = std::get_if<MemberSender>(&committer.value)) {
    if (group.tree().leaf_node(member->leaf_index) == nullptr) {
      return fail("committer " + leaf_text(member->leaf_index) + " is not a member");
    }
    committer_leaf = member->leaf_index;
  } else if (!external_commit) {
    return fail("only a member or a joining new member can commit");
  }

  // The state starts as a copy of the group's tree and context. An empty commit and an external
  // one need a path from the outset; other commits may come to need one in the loop.
  ProvisionalState state{group.tree(), group.context(), {}, {}, {}, {}, proposals.empty() || external_commit};
  ListChecker checker(group, committer_leaf, adds_by_value, state);
  for (const CommittedProposal& item : proposals) {
    // Sender rules come first, so the checker sees only proposals that their sender may make in
    // this kind of commit.
    if (auto sender = check_sender(item, committer, external_commit); !sender) return std::unexpected(sender.error());
    if (auto valid = checker.check(item); !valid) return std::unexpected(valid.error());
    if (path_required_for(item.proposal.proposal_type())) state.path_required = true;
  }
  const Gathered& gathered = checker.gathered();
  if (state.reinit && proposals.size() != 1) return fail("a ReInit must be the only proposal of its commit");
  if (external_commit && gathered.external_inits != 1) {
    return fail("an external commit must carry exactly one ExternalInit");
  }
  if (external_commit && gathered.removes.size() > 1) return fail("an external commit may remove only one leaf");

  // Set before any leaf is checked, so updated and added leaves are measured against the
  // extensions of the new epoch.
  if (gathered.extensions != nullptr) state.context.extensions = gathered.extensions->extensions;
  for (const auto& [leaf, replacement] : gathered.updates) {
    LeafNodeRules leaf_rules;
    leaf_rules.source = LeafNodeSource::Update;
    leaf_rules.group_id = state.context.group_id;
    leaf_rules.leaf_index = leaf;
    leaf_rules.group_extensions = state.context.extensions;
    if (auto valid = validate_leaf_node(group.suite(), *replacement, leaf_rules); !valid) {
      return fail("Update of " + leaf_text(leaf) + " is not valid: " + valid.error().message());
    }
    if (auto updated = state.tree.update_leaf(leaf, *replacement); !updated) return std::unexpected(updated.error());
  }
  // Removes precede adds so that freed leaves can be filled: in a full tree of leaves 0 to 3,
  // removing leaf 1 and adding a member puts the new one at leaf 1.
  for (const LeafIndex leaf : gathered.removes) {
    if (auto removed = state.tree.remove_leaf(leaf); !removed) return std::unexpected(removed.error());
  }
  for (const auto& [key_package, validated] : gathered.adds) {
    // Validation checks the required capabilities too; a validated key package is checked only
    // against the group.
    Status fits;
    if (validated) {
      fits = check_key_package_fits(*key_package, state.context.extensions);
    } else {
      KeyPackageRules package_rules{rules.now, rules.max_lifetime, state.context.extensions};
      auto valid = validate_key_package(group.suite(), KeyPackageIn(*key_package), package_rules);
      if (!valid) return fail_within("an added key package is not valid: ", valid.error());
      fits = check_extensions_supported(key_package->leaf_node, state.context.extensions);
    }
    if (!fits) return std::unexpected(fits.error());
    auto added = state.tree.add_leaf(key_package->leaf_node);
    if (!added) return std::unexpected(added.error());
    // Leaf indices are recorded in the order of the Add proposals.
    state.added.push_back(*added);
  }
  // New context extensions can make demands that existing members do not meet, so each remaining,
  // updated and added leaf is checked again.
  if (gathered.extensions != nullptr) {
    for (const LeafIndex member : state.tree.members()) {
      if (auto valid = check_member_leaf(group, state, member); !valid) return std::unexpected(valid.error());
    }
  }
  // Runs on the finished tree, so a key that belonged only to a removed member may come back with
  // an added one, while two adds with the same signature key fail.
  if (auto unique = check_provisional_keys_unique(state.tree); !unique) return std::unexpected(unique.error());
  return state;
}

// Covers only what depends on the group: the required capabilities and support for the context's
// extensions. It does not validate the key package itself.
Status check_key_package_fits(const KeyPackage& key_package, const std::vector<Extension>& extensions) {
  if (auto required = check_required_capabilities(key_package.leaf_node, extensions); !required) {
    return fail_within("an added key package is not valid: ", required.error());
  }
  return check_extensions_supported(key_package.leaf_node, extensions);
}

}  // namespace corvane::mls
