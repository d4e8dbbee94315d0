// Group::join_by_external_commit: joining a group from its GroupInfo alone (RFC 9420 section
// 12.4.3.2), by a commit that brings this client's leaf in through an ExternalInit and a path.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/hpke_setup.h"
#include "mls/crypto_failure.h"
#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

struct ExternalInitSecret {
  Bytes kem_output;
  SecretBytes init_secret;
};

// kem_output, context = SetupBaseS(external_pub, "")
// init_secret = context.export("MLS 1.0 external init secret", KDF.Nh)
Result<ExternalInitSecret> external_init(const SuiteProvider& suite, const GroupInfo& group_info) {
  auto external_pub = read_extension<ExternalPub>(group_info.extensions);
  if (!external_pub) return fail_within("external_pub extension is malformed: ", external_pub.error());
  if (!external_pub->has_value()) return fail("GroupInfo has no external_pub extension: the group cannot be joined");
  auto sender = crypto::hpke::setup_base_sender(suite.hpke(), (*external_pub)->external_pub, {});
  if (!sender) return crypto_failure("encapsulation to the group's external_pub failed", sender.error());
  auto secret = sender->context.export_secret(crypto::as_bytes(kExternalInitLabel), suite.kdf().hash_size());
  if (!secret) return crypto_failure("external init secret export failed", secret.error());
  return ExternalInitSecret{std::move(sender->encapsulated_key), std::move(*secret)};
}

// The leaves the commit removes: those the caller names as this device's own, and any other that
// holds the joiner's signature key. Such a leaf can only be this device's, and left in place it
// would put the device at two leaves, which every member refuses.
Result<std::vector<LeafIndex>> stale_leaves(const PublicTree& tree, const std::vector<LeafIndex>& own_stale_leaves,
                                            ByteView signature_key) {
  std::vector<LeafIndex> leaves;
  for (const LeafIndex leaf : own_stale_leaves) {
    if (tree.leaf_node(leaf) == nullptr) {
      return fail(ErrorKind::Misuse, "stale leaf " + std::to_string(leaf.value) + " holds no member to remove");
    }
    if (std::find(leaves.begin(), leaves.end(), leaf) == leaves.end()) leaves.push_back(leaf);
  }
  for (const LeafIndex member : tree.members()) {
    const Bytes& key = tree.leaf_node(member)->signature_key;
    const bool same_key = std::equal(key.begin(), key.end(), signature_key.begin(), signature_key.end());
    if (same_key && std::find(leaves.begin(), leaves.end(), member) == leaves.end()) leaves.push_back(member);
  }
  return leaves;
}

// The ExternalInit, then a Remove for each stale leaf, all by value.
std::vector<CommittedProposal> external_proposals(Bytes kem_output, const std::vector<LeafIndex>& stale,
                                                  const Sender& committer) {
  std::vector<CommittedProposal> proposals;
  proposals.push_back(CommittedProposal{Proposal{ExternalInit{std::move(kem_output)}}, committer, false});
  for (const LeafIndex leaf : stale) proposals.push_back(CommittedProposal{Proposal{Remove{leaf}}, committer, false});
  return proposals;
}

// The joiner's new leaf before the path gives it keys: its identity and signature key.
Result<LeafNode> joiner_leaf_node(const SuiteProvider& suite, const MemberIdentity& identity,
                                  const SigningKey& signer) {
  auto signature_key = suite.signature_public_key(signer);
  if (!signature_key) return std::unexpected(signature_key.error());
  LeafNode leaf;
  leaf.signature_key = std::move(*signature_key);
  leaf.credential = identity.credential;
  leaf.capabilities = identity.capabilities;
  leaf.source = CommitLeaf{};
  leaf.extensions = identity.leaf_extensions;
  return leaf;
}

}  // namespace

Result<ExternalJoin> Group::join_by_external_commit(const SuiteProvider& suite, const ExternalJoinRequest& request,
                                                    const SigningKey& signer) {
  const GroupInfo& group_info = request.group_info;
  if (group_info.group_context.cipher_suite != suite.suite()) {
    return fail("GroupInfo is of another cipher suite than " + std::string(suite.name()));
  }
  auto nodes = tree_of(group_info, request.ratchet_tree, "GroupInfo");
  if (!nodes) return std::unexpected(nodes.error());
  // Validates the tree against the GroupInfo's tree hash and the GroupInfo's signature.
  auto current = PublicGroup::from_group_info(group_info, *nodes);
  if (!current) return std::unexpected(current.error());
  auto init = external_init(suite, group_info);
  if (!init) return std::unexpected(init.error());

  auto leaf = joiner_leaf_node(suite, request.identity, signer);
  if (!leaf) return std::unexpected(leaf.error());
  auto stale = stale_leaves(current->tree(), request.own_stale_leaves, leaf->signature_key);
  if (!stale) return std::unexpected(stale.error());
  const Sender committer{NewMemberCommitSender{}};
  const std::vector<CommittedProposal> proposals = external_proposals(std::move(init->kem_output), *stale, committer);
  ProposalListRules rules;
  rules.now = request.now;
  auto state = apply_proposals(*current, committer, proposals, rules);
  if (!state) return std::unexpected(state.error());

  // As every member places it (public_commit.cpp): the leftmost blank leaf once the Removes are
  // applied, held by a placeholder that the path's leaf replaces.
  auto own = state->tree.add_leaf(LeafNode{});
  if (!own) return std::unexpected(own.error());
  GroupContext provisional = state->context;
  provisional.epoch = Epoch(current->epoch().value + 1);
  PathRequest path_request{*own, signer, std::move(provisional), {}, std::move(*leaf)};
  auto path = create_update_path(state->tree, suite, path_request);
  if (!path) return std::unexpected(path.error());
  // The checks every member makes of the new leaf: a leaf the group would refuse fails here with
  // its reason, rather than as a commit that nobody accepts.
  LeafNodeRules leaf_rules;
  leaf_rules.source = LeafNodeSource::Commit;
  leaf_rules.group_id = current->group_id();
  leaf_rules.leaf_index = *own;
  leaf_rules.group_extensions = state->context.extensions;
  const LeafNode& new_leaf = path->update_path.leaf_node;
  if (auto valid = validate_leaf_node(suite, new_leaf, leaf_rules); !valid) {
    return fail_within("joiner's leaf is not valid: ", valid.error());
  }
  if (auto supported = check_extensions_supported(new_leaf, state->context.extensions); !supported) {
    return fail_within("joiner's leaf: ", supported.error());
  }

  Commit commit;
  for (const CommittedProposal& item : proposals) commit.proposals.push_back(ProposalOrRef{item.proposal});
  commit.path = path->update_path;
  FramedContent content{current->group_id(), current->epoch(), committer, {}, ContentBody{std::move(commit)}};
  auto signed_content = sign_content(suite, WireFormat::PublicMessage, std::move(content), signer, &current->context());
  if (!signed_content) return std::unexpected(signed_content.error());
  auto transition =
      next_epoch_transition(suite, *current, state->context, path->tree_hash, *signed_content, init->init_secret.view(),
                            path->commit_secret.view(), suite.kdf().zero_secret().view());
  if (!transition) return std::unexpected(transition.error());
  signed_content->auth.confirmation_tag = transition->confirmation_tag;
  // A new member has no membership key: its commit carries no membership tag.
  auto message = protect_public_message(suite, std::move(*signed_content), &current->context(), {});
  if (!message) return std::unexpected(message.error());

  auto next_public = current->next_epoch(transition->context, path->tree, transition->interim_transcript_hash);
  if (!next_public) return std::unexpected(next_public.error());
  auto epoch = make_epoch_state(suite.kdf(), std::move(transition->keys.secrets), next_public->tree().leaf_count());
  if (!epoch) return std::unexpected(epoch.error());
  PrivateTree private_tree = std::move(path->private_tree);
  private_tree.prune(next_public->tree());
  return ExternalJoin{Group(std::move(*next_public), std::move(private_tree), std::move(*epoch)),
                      MlsMessage{std::move(*message)}};
}

}  // namespace corvane::mls
