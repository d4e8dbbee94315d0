/*
 * Builds the public state of an MLS group, by creation, from a GroupInfo or as the next epoch of
 * an existing group, and finds the key that a message's sender must have signed with. All three
 * ways pass the context extensions through check_context_extensions, whose external senders are
 * stored in the group and later read by sender_signature_key. A created group has an empty interim
 * transcript hash until set_initial_confirmation_tag fills it. The factories check their input
 * before they construct a group, so a failure yields an error and no partial state.
 */
#include "mls/publicgroup/public_group.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "mls/codec/code_set.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/transcript.h"
#include "mls/tree/tree_hash.h"
#include "mls/tree/tree_validation.h"

namespace corvane::mls {
namespace {

// The expected source is the leaf's own, because a member's leaf may stem from a key package, an
// update or a commit. Group id and index are passed along since the signatures of the latter two
// cover them.
LeafNodeRules member_rules(const LeafNode& leaf, const GroupContext& context, LeafIndex index) {
  LeafNodeRules rules;
  rules.source = leaf.leaf_node_source();
  rules.group_id = context.group_id;
  rules.leaf_index = index;
  rules.group_extensions = context.extensions;
  return rules;
}

// The leaf node at `leaf` of a tree as handed in; null when it is blank, outside the list or not
// a leaf node.
const LeafNode* signer_leaf(const RatchetTreeNodes& tree, LeafIndex leaf) {
  // Leaves sit at the even nodes, so leaf 3 is node 6. The 64-bit product keeps a huge index from
  // wrapping round to a low node: 2^31 doubles to 2^32, which the bounds check then refuses.
  const uint64_t index = uint64_t{leaf.value} * 2;
  if (index >= tree.nodes.size() || !tree.nodes[index]) return nullptr;
  return std::get_if<LeafNode>(&tree.nodes[index]->value);
}

}  // namespace

Result<ExternalSenders> check_context_extensions(const std::vector<Extension>& extensions) {
  if (auto unique = check_unique_extension_types(extensions); !unique) return std::unexpected(unique.error());
  // Read only to prove that it decodes; the value is dropped, and an absent extension passes.
  auto required = read_extension<RequiredCapabilities>(extensions);
  if (!required) return fail_within("required_capabilities extension is malformed: ", required.error());
  auto senders = read_extension<ExternalSenders>(extensions);
  if (!senders) return fail_within("external_senders extension is malformed: ", senders.error());
  return senders->value_or(ExternalSenders{});
}

Status check_extensions_supported(const LeafNode& leaf, const std::vector<Extension>& extensions) {
  // Built at the first extension that needs a lookup, so a context with only default types costs
  // no set per leaf when a whole tree is checked.
  std::optional<CodeSet<ExtensionType>> supported;
  for (const Extension& extension : extensions) {
    if (is_default_extension_type(extension.extension_type)) continue;
    if (!supported) supported.emplace(leaf.capabilities.extensions);
    if (!supported->contains(extension.extension_type)) {
      return fail("a member does not support group context extension type " +
                  std::to_string(static_cast<unsigned>(extension.extension_type)));
    }
  }
  return {};
}

Result<PublicGroup> PublicGroup::create(const SuiteProvider& suite, Bytes group_id, LeafNode creator,
                                        std::vector<Extension> context_extensions) {
  auto senders = check_context_extensions(context_extensions);
  if (!senders) return std::unexpected(senders.error());
  if (auto supported = check_extensions_supported(creator, context_extensions); !supported) {
    return std::unexpected(supported.error());
  }
  GroupContext context;
  context.cipher_suite = suite.suite();
  context.group_id = std::move(group_id);
  context.epoch = Epoch(0);
  context.extensions = std::move(context_extensions);
  // The context has no tree hash yet: the leaf rules need only its group id and extensions, and
  // the hash can be computed only once the checked leaf has been moved into the tree.
  if (auto valid = validate_leaf_node(suite, creator, member_rules(creator, context, LeafIndex(0))); !valid) {
    return fail_within("creator's leaf is not valid: ", valid.error());
  }
  PublicTree tree = PublicTree::with_creator(std::move(creator));
  auto hash = tree_hash(tree, suite.kdf());
  if (!hash) return std::unexpected(hash.error());
  context.tree_hash = std::move(*hash);
  return PublicGroup(suite, std::move(context), std::move(tree), Bytes{}, std::move(*senders));
}

Result<PublicGroup> PublicGroup::from_group_info(const GroupInfo& group_info, const RatchetTreeNodes& ratchet_tree) {
  const GroupContext& context = group_info.group_context;
  if (context.version != ProtocolVersion::Mls10) return fail("group uses a protocol version other than mls10");
  auto suite = SuiteProvider::of(context.cipher_suite);
  if (!suite) return std::unexpected(suite.error());
  auto senders = check_context_extensions(context.extensions);
  if (!senders) return std::unexpected(senders.error());
  if (group_info.confirmation_tag.size() != suite->kdf().hash_size()) {
    return fail("GroupInfo's confirmation tag has the wrong length");
  }

  // The signature first: it binds the context, and through its tree hash the whole tree, so a
  // forged GroupInfo costs one verification and no tree import.
  const LeafNode* signer = signer_leaf(ratchet_tree, group_info.signer);
  // Looked up in the raw node list, as the tree is not imported until the signature has passed.
  if (signer == nullptr) return fail("GroupInfo's signer " + leaf_text(group_info.signer) + " is not a member");
  if (!verify_group_info_signature(*suite, group_info, signer->signature_key)) {
    return fail("GroupInfo signature is invalid");
  }
  auto tree = import_tree(ratchet_tree, *suite, context.group_id, context.tree_hash);
  if (!tree) return std::unexpected(tree.error());
  // A matching tree hash shows that this is the tree the GroupInfo names, not that its leaves suit
  // the group, so each member is checked against the context as well.
  for (const LeafIndex member : tree->members()) {
    const LeafNode& leaf = *tree->leaf_node(member);
    if (auto valid = validate_leaf_node(*suite, leaf, member_rules(leaf, context, member)); !valid) {
      return fail(leaf_text(member) + " is not valid: " + valid.error().message());
    }
    if (auto supported = check_extensions_supported(leaf, context.extensions); !supported) {
      return fail(leaf_text(member) + ": " + supported.error().message());
    }
  }

  // GroupInfo carries the confirmed hash and the tag but not the interim hash, which the next
  // commit's transcript builds on.
  auto interim =
      mls::interim_transcript_hash(suite->kdf(), context.confirmed_transcript_hash, group_info.confirmation_tag);
  if (!interim) return std::unexpected(interim.error());
  return PublicGroup(std::move(*suite), context, std::move(*tree), std::move(*interim), std::move(*senders));
}

Status PublicGroup::set_initial_confirmation_tag(ByteView confirmation_tag) {
  // An empty interim hash doubles as the mark that no tag has been set, so a second call is
  // refused here.
  if (context_.epoch != Epoch(0) || !interim_transcript_hash_.empty()) {
    return fail("the initial confirmation tag belongs to a new group's epoch 0 only");
  }
  if (confirmation_tag.size() != suite_.kdf().hash_size()) return fail("confirmation tag has the wrong length");
  auto interim = mls::interim_transcript_hash(suite_.kdf(), context_.confirmed_transcript_hash, confirmation_tag);
  if (!interim) return std::unexpected(interim.error());
  interim_transcript_hash_ = std::move(*interim);
  return {};
}

Result<Bytes> PublicGroup::sender_signature_key(const FramedContent& content) const {
  const auto& sender = content.sender.value;
  if (const auto* member = std::get_if<MemberSender>(&sender)) {
    const LeafNode* leaf = tree_.leaf_node(member->leaf_index);
    if (leaf == nullptr) return fail("sender " + leaf_text(member->leaf_index) + " is not a member");
    return leaf->signature_key;
  }
  if (const auto* external = std::get_if<ExternalSenderIndex>(&sender)) {
    // With two external senders, indexes 0 and 1 pass and 2 is refused.
    if (external->sender_index >= external_senders_.senders.size()) {
      return fail("external sender " + std::to_string(external->sender_index) + " is unknown to the group");
    }
    return external_senders_.senders[external->sender_index].signature_key;
  }
  // A joiner has no leaf in the tree yet, so the key comes from the message itself. A signature
  // that verifies with it proves possession of that key, not membership.
  if (std::holds_alternative<NewMemberProposalSender>(sender)) {
    const auto* proposal = std::get_if<Proposal>(&content.content.value);
    const auto* add = proposal == nullptr ? nullptr : std::get_if<Add>(&proposal->value);
    if (add == nullptr) return fail("a new member's proposal must be an Add");
    return add->key_package.leaf_node.signature_key;
  }
  // The one sender kind left is a new member committing from outside, whose leaf arrives in the
  // commit's path.
  const auto* commit = std::get_if<Commit>(&content.content.value);
  if (commit == nullptr || !commit->path)
    return fail(ErrorCode::ExternalCommitWithoutPath, "a new member's commit must carry a path");
  return commit->path->leaf_node.signature_key;
}

Result<Bytes> PublicGroup::store_proposal(const VerifiedContent& proposal) {
  // The epoch goes first, since a leaf index in the content has meaning only against the tree of
  // its own epoch.
  if (auto current = check_content_epoch(proposal.content(), context_); !current) {
    return std::unexpected(current.error());
  }
  // The key itself is not used: the lookup serves to refuse a sender the group cannot name, before
  // anything is stored.
  if (auto known = sender_signature_key(proposal.content()); !known) return std::unexpected(known.error());
  return pending_.add(suite_, proposal.authenticated());
}

bool operator==(const PublicGroup& a, const PublicGroup& b) {
  // Suite providers are compared by the suite they stand for.
  return a.suite_.suite() == b.suite_.suite() && a.context_ == b.context_ && a.tree_ == b.tree_ &&
         a.interim_transcript_hash_ == b.interim_transcript_hash_ && a.external_senders_ == b.external_senders_ &&
         a.pending_ == b.pending_;
}

// The epoch number, tree hash and transcript hashes are taken as given, so the caller must have
// filled them in to match `tree`, as stage_commit does.
Result<PublicGroup> PublicGroup::next_epoch(GroupContext context, PublicTree tree, Bytes interim_hash) const {
  if (context.cipher_suite != context_.cipher_suite || context.group_id != context_.group_id) {
    return fail("next epoch's context is of another group or suite");
  }
  // Read again from the new context, because a commit may have replaced the extensions and with
  // them the external senders.
  auto senders = check_context_extensions(context.extensions);
  if (!senders) return std::unexpected(senders.error());
  // The suite is copied and this group stays as it was. The new one starts with an empty proposal
  // store, since references from the old epoch do not carry over.
  return PublicGroup(suite_, std::move(context), std::move(tree), std::move(interim_hash), std::move(*senders));
}

}  // namespace corvane::mls
