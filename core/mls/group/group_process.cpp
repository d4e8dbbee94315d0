// Group::process: other members' proposals and commits of the current epoch, staged first and
// swapped in only when the caller merges them.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/hpke_setup.h"
#include "crypto/secret_bytes.h"
#include "mls/crypto_failure.h"
#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/publicgroup/proposal_apply.h"
#include "mls/publicgroup/proposal_store.h"
#include "mls/publicgroup/public_staged_commit.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

// This client never proposes an Update of its own leaf (it would need the new leaf's private key
// kept aside), so a commit that carries one cannot be followed.
Status check_no_update_of(LeafIndex own, const std::vector<CommittedProposal>& proposals) {
  for (const CommittedProposal& item : proposals) {
    const auto* member = std::get_if<MemberSender>(&item.sender.value);
    if (std::holds_alternative<Update>(item.proposal.value) && member != nullptr && member->leaf_index == own) {
      return fail("commit carries an Update of this member's leaf, which this member never proposed");
    }
  }
  return {};
}

// RFC 9420 section 8.3: the joiner encapsulated to the epoch's external public key; the shared
// HPKE context's exporter gives the init_secret in place of the epoch's own.
Result<SecretBytes> external_init_secret(const SuiteProvider& suite, ByteView external_secret,
                                         const ExternalInit& init) {
  auto pair = external_key_pair(suite, external_secret);
  if (!pair) return std::unexpected(pair.error());
  auto recipient = crypto::hpke::setup_base_recipient(suite.hpke(), init.kem_output, pair->private_key.view(), {});
  if (!recipient) return crypto_failure("ExternalInit did not decapsulate", recipient.error());
  auto secret = recipient->export_secret(crypto::as_bytes(kExternalInitLabel), suite.kdf().hash_size());
  if (!secret) return crypto_failure("ExternalInit export failed", secret.error());
  return std::move(*secret);
}

// A copy of a handshake PublicMessage, for unprotect_public_message to consume. Application data
// (whose plaintext is not copyable, and which a PublicMessage must not carry) is refused.
Result<PublicMessage> copy_handshake(const PublicMessage& message) {
  ContentBody body;
  if (const auto* proposal = std::get_if<Proposal>(&message.content.content.value)) {
    body.value = *proposal;
  } else if (const auto* commit = std::get_if<Commit>(&message.content.content.value)) {
    body.value = *commit;
  } else {
    return fail("application messages are not handshake messages");
  }
  const FramedContent& content = message.content;
  return PublicMessage{
      FramedContent{content.group_id, content.epoch, content.sender, content.authenticated_data, std::move(body)},
      message.auth, message.membership_tag};
}

// Opens a handshake message of the group's current epoch: its membership tag or encryption, its
// sender and signature. Only a PrivateMessage that passes every check spends its ratchet key.
Result<VerifiedContent> open_handshake(const PublicGroup& group, EpochState& epoch, const MlsMessage& message) {
  const SignatureKeyLookup signature_key = [&group](const FramedContent& content) {
    return group.sender_signature_key(content);
  };
  if (const auto* public_message = std::get_if<PublicMessage>(&message.body)) {
    auto copy = copy_handshake(*public_message);
    if (!copy) return std::unexpected(copy.error());
    return unprotect_public_message(group.suite(), std::move(*copy), group.context(),
                                    epoch.secrets.membership_key.view(), signature_key);
  }
  if (const auto* private_message = std::get_if<PrivateMessage>(&message.body)) {
    // Refused before decryption, so that no ratchet key is spent on it.
    if (private_message->content_type == ContentType::Application) {
      return fail("application messages are not handshake messages");
    }
    return unprotect_private_message(group.suite(), *private_message, epoch.secret_tree,
                                     epoch.secrets.sender_data_secret.view(), group.context(), signature_key);
  }
  return fail("message is neither a PublicMessage nor a PrivateMessage");
}

// An Add is checked when it arrives, as a commit would check it: one that could never be
// committed is refused rather than kept, where it would make this member's own commits fail.
Status check_proposed_add(const PublicGroup& group, const Proposal& proposal, const ProposalListRules& rules) {
  const auto* add = std::get_if<Add>(&proposal.value);
  if (add == nullptr) return {};
  if (add->key_package.cipher_suite != group.context().cipher_suite) {
    return fail("a proposed key package is of another cipher suite");
  }
  const KeyPackageRules package_rules{rules.now, rules.max_lifetime, group.context().extensions};
  if (auto valid = validate_key_package(group.suite(), KeyPackageIn(add->key_package), package_rules); !valid) {
    return fail_within("a proposed key package is not valid: ", valid.error());
  }
  return check_extensions_supported(add->key_package.leaf_node, group.context().extensions);
}

// Whether the commit's proposals remove `leaf`. Decided on the proposals, not on the new tree: an
// external joiner may take the removed leaf.
bool removes_leaf(const std::vector<CommittedProposal>& proposals, LeafIndex leaf) {
  return std::any_of(proposals.begin(), proposals.end(), [leaf](const CommittedProposal& item) {
    const auto* remove = std::get_if<Remove>(&item.proposal.value);
    return remove != nullptr && remove->removed == leaf;
  });
}

// What this member's keys become through the commit's path: the path secret meant for it
// decrypted, with the commit secret at its top; without a path, its keys as they are and an
// all-zero commit secret.
struct PathKeys {
  PrivateTree private_tree;
  SecretBytes commit_secret;
};

Result<PathKeys> path_keys(const PublicGroup& current, const PrivateTree& own, const Commit& commit,
                           const PublicStagedCommit& staged) {
  if (!commit.path) return PathKeys{own.clone(), current.suite().kdf().zero_secret()};
  // The path is encrypted under the provisional context: the new epoch's, but for the confirmed
  // transcript hash, which the commit itself goes into.
  GroupContext provisional = staged.next.context();
  provisional.confirmed_transcript_hash = current.context().confirmed_transcript_hash;
  auto decrypted = decrypt_update_path(staged.next.tree(), own, current.suite(), staged.committer_leaf, *commit.path,
                                       provisional, staged.added);
  if (!decrypted) return std::unexpected(decrypted.error());
  return PathKeys{std::move(decrypted->private_tree), std::move(decrypted->commit_secret)};
}

// The member's side of a staged commit (RFC 9420 section 12.4.2): its keys from the path, the new
// epoch's secrets from the key schedule, and the check of the commit's confirmation tag, which
// only a member can make.
struct MemberView {
  const PublicGroup& current;
  const PrivateTree& own;
  const EpochState& epoch;
};

Result<MemberEpoch> next_member_epoch(const MemberView& member, const PskLookup& external_psks,
                                      const VerifiedContent& verified, const PublicStagedCommit& staged) {
  const SuiteProvider& suite = member.current.suite();
  const Commit& commit = std::get<Commit>(verified.content().content.value);
  auto keys = path_keys(member.current, member.own, commit, staged);
  if (!keys) return std::unexpected(keys.error());

  std::optional<SecretBytes> external_init;
  if (staged.external_init) {
    auto secret = external_init_secret(suite, member.epoch.secrets.external_secret.view(), *staged.external_init);
    if (!secret) return std::unexpected(secret.error());
    external_init = std::move(*secret);
  }
  const ByteView init_secret = external_init ? external_init->view() : member.epoch.secrets.init_secret.view();
  auto psk = group_psk_secret(suite, staged.psks, external_psks, &member.current.context(),
                              member.epoch.secrets.resumption_psk.view(), PskPolicy::OthersFromLookup);
  if (!psk) return std::unexpected(psk.error());

  auto entry = enter_epoch(suite.kdf(), staged.next.context(), init_secret, keys->commit_secret.view(), psk->view());
  if (!entry) return std::unexpected(entry.error());
  if (!crypto::constant_time_equal(entry->confirmation_tag, *verified.authenticated().auth.confirmation_tag)) {
    return fail("commit's confirmation tag is wrong");
  }
  auto epoch = make_epoch_state(suite.kdf(), std::move(entry->keys.secrets), staged.next.tree().leaf_count());
  if (!epoch) return std::unexpected(epoch.error());
  return MemberEpoch{std::move(keys->private_tree), std::move(*epoch)};
}

}  // namespace

Result<ProcessedMessage> Group::process(const MlsMessage& message, const ProcessRules& rules) {
  auto verified = open_handshake(public_, epoch_, message);
  if (!verified) return std::unexpected(verified.error());
  const VerifiedContent& content = *verified;

  if (const auto* proposal = std::get_if<Proposal>(&content.content().content.value)) {
    if (auto add = check_proposed_add(public_, *proposal, rules.proposal_rules); !add) {
      return std::unexpected(add.error());
    }
    auto ref = proposal_ref(suite(), content.authenticated());
    if (!ref) return std::unexpected(ref.error());
    Proposal copy = *proposal;
    Sender sender = content.content().sender;
    return ProcessedMessage(
        std::in_place_type<ProcessedProposal>,
        ProcessedProposal(std::move(*ref), std::move(copy), std::move(sender), std::move(*verified)));
  }
  if (!std::holds_alternative<Commit>(content.content().content.value)) {
    return fail("application messages are not handshake messages");
  }
  const Sender& sender = content.content().sender;
  if (const auto* member = std::get_if<MemberSender>(&sender.value);
      member != nullptr && member->leaf_index == own_leaf()) {
    return fail(ErrorKind::Misuse, "a commit of this member's own is merged with merge_pending_commit, not processed");
  }
  auto staged = public_.stage_commit(content, rules.proposal_rules);
  if (!staged) return std::unexpected(staged.error());
  if (auto update = check_no_update_of(own_leaf(), staged->proposals); !update) return std::unexpected(update.error());

  // A removed member gets nothing from the path, so the new epoch's secrets (and with them the
  // confirmation tag) are out of its reach; it can still follow the public state.
  std::optional<MemberEpoch> next_member;
  if (!removes_leaf(staged->proposals, own_leaf())) {
    auto next = next_member_epoch(MemberView{public_, private_, epoch_}, rules.external_psks, content, *staged);
    if (!next) return std::unexpected(next.error());
    next_member.emplace(std::move(*next));
  }
  const Commit& commit = std::get<Commit>(content.content().content.value);
  std::optional<LeafNode> path_leaf;
  if (commit.path) path_leaf = commit.path->leaf_node;
  return ProcessedMessage(
      std::in_place_type<StagedCommit>,
      StagedCommit(sender, staged->committer_leaf, std::move(staged->proposals), std::move(path_leaf),
                   std::move(staged->added), std::move(staged->next), std::move(next_member)));
}

Result<Bytes> Group::store_proposal(const ProcessedProposal& proposal) {
  return public_.store_proposal(proposal.verified_);
}

}  // namespace corvane::mls
