// ServiceGroup::check_commit: whether a posted commit, with the GroupInfo of the epoch it starts,
// may become the room's next epoch. All MLS work runs on a copy of the group.
//
// WARNING: the service is no member. It holds no epoch secret, so it cannot check a member's
// membership tag (of a commit or of a pending proposal) nor a commit's confirmation tag: it checks
// every signature, the proposals, the tree and the GroupInfo's binding to the commit, and takes the
// confirmation tag the commit carries as the new epoch's. The members check what it cannot.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "groupbase/certificate.h"
#include "groupbase/proposal_rules.h"
#include "mls/codec/fields.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/publicgroup/proposal_apply.h"
#include "service/posted.h"
#include "service/roster.h"
#include "service/service_group.h"

namespace corvane::service {
namespace {

std::string proposal_type_name(mls::ProposalType type) {
  switch (type) {
    case mls::ProposalType::Add: return "Add";
    case mls::ProposalType::Update: return "Update";
    case mls::ProposalType::Remove: return "Remove";
    case mls::ProposalType::PreSharedKey: return "PreSharedKey";
    case mls::ProposalType::ReInit: return "ReInit";
    case mls::ProposalType::ExternalInit: return "ExternalInit";
    case mls::ProposalType::GroupContextExtensions: return "GroupContextExtensions";
    case mls::ProposalType::Reserved: break;
  }
  return "Custom(" + std::to_string(static_cast<uint16_t>(type)) + ")";
}

bool allowed(mls::ProposalType type, bool external) {
  switch (type) {
    case mls::ProposalType::Add:
    case mls::ProposalType::Remove: return true;
    case mls::ProposalType::ExternalInit: return external;
    default: return false;
  }
}

Refusal not_allowed(mls::ProposalType type) {
  return Refusal("proposal type " + proposal_type_name(type) + " is not allowed");
}

Checked<void> check_proposal_types(const std::vector<mls::Proposal>& proposals, bool external) {
  for (const mls::Proposal& proposal : proposals) {
    if (!allowed(proposal.proposal_type(), external)) return std::unexpected(not_allowed(proposal.proposal_type()));
  }
  return {};
}

// The same for the proposals a commit carries by value, before anything is copied.
Checked<void> check_inline_proposal_types(const mls::Commit& commit, bool external) {
  for (const mls::ProposalOrRef& item : commit.proposals) {
    const auto* proposal = std::get_if<mls::Proposal>(&item.value);
    if (proposal != nullptr && !allowed(proposal->proposal_type(), external)) {
      return std::unexpected(not_allowed(proposal->proposal_type()));
    }
  }
  return {};
}

// Keeps a pending proposal of this epoch in `group`'s store when it reads and its signature
// verifies; anything else is left out. Only storing can fail.
mls::Status keep_pending(mls::PublicGroup& group, crypto::ByteView posted) {
  auto message = mls::decode_mls_message(posted);
  if (!message) return {};
  auto* public_message = std::get_if<mls::PublicMessage>(&message->body);
  if (public_message == nullptr) return {};
  if (!std::holds_alternative<mls::Proposal>(public_message->content.content.value)) return {};
  if (!mls::check_content_epoch(public_message->content, group.context())) return {};
  auto key = group.sender_signature_key(public_message->content);
  if (!key) return {};
  auto verified =
      mls::verify_content(group.suite(),
                          mls::AuthenticatedContent{mls::WireFormat::PublicMessage, std::move(public_message->content),
                                                    std::move(public_message->auth)},
                          *key, &group.context());
  if (!verified) return {};
  auto stored = group.store_proposal(*verified);
  if (!stored) return std::unexpected(stored.error());
  return {};
}

// The proposals the commit covers, by value or from the store; none when one is missing (the
// commit is then refused by its processing).
std::optional<std::vector<mls::Proposal>> covered(const mls::Commit& commit, const mls::ProposalStore& pending) {
  std::vector<mls::Proposal> proposals;
  for (const mls::ProposalOrRef& item : commit.proposals) {
    if (const auto* proposal = std::get_if<mls::Proposal>(&item.value)) {
      proposals.push_back(*proposal);
      continue;
    }
    const mls::PendingProposal* stored = pending.find(std::get<crypto::Bytes>(item.value));
    if (stored == nullptr) return std::nullopt;
    proposals.push_back(stored->proposal);
  }
  return proposals;
}

std::set<uint32_t> fresh_leaves(const mls::PublicTree& old_tree, const mls::PublicTree& new_tree) {
  std::set<uint32_t> fresh;
  for (uint32_t i = 0; i < new_tree.leaf_count(); ++i) {
    const mls::LeafNode* now = new_tree.leaf_node(mls::LeafIndex(i));
    if (now == nullptr) continue;
    const mls::LeafNode* before = old_tree.leaf_node(mls::LeafIndex(i));
    if (before == nullptr || before->signature_key != now->signature_key) fresh.insert(i);
  }
  return fresh;
}

const RosterLeaf* entry_at(const Roster& roster, uint32_t leaf) {
  auto found = std::ranges::find(roster, leaf, &RosterLeaf::leaf);
  return found == roster.end() ? nullptr : &*found;
}

std::vector<std::string> devices_not_in(const Roster& roster, const Roster& other) {
  std::unordered_set<std::string> present;
  for (const RosterLeaf& entry : other) present.insert(entry.device);
  std::vector<std::string> missing;
  for (const RosterLeaf& entry : roster) {
    if (!present.contains(entry.device)) missing.push_back(entry.device);
  }
  return missing;
}

// The GroupInfoTBS ends in the signer's leaf index, a big-endian uint32.
uint32_t signer_of(const crypto::Bytes& tbs) {
  const size_t n = tbs.size();
  return uint32_t{tbs[n - 4]} << 24 | uint32_t{tbs[n - 3]} << 16 | uint32_t{tbs[n - 2]} << 8 | uint32_t{tbs[n - 1]};
}

// The posted GroupInfo must be the committer's signed description of exactly the new epoch
// `next`: its context, the commit's confirmation tag, and (when it carries one) the new tree,
// whose encoding `tree` is.
Checked<void> check_group_info(crypto::ByteView group_info, const mls::PublicGroup& next, uint32_t committer_leaf,
                               const crypto::Bytes& confirmation_tag, const crypto::Bytes& tree) {
  auto info = parse_group_info(group_info);
  if (!info) return std::unexpected(info.error());
  mls::Writer posted_tbs;
  info->encode_tbs(posted_tbs);
  if (!posted_tbs.ok()) return std::unexpected(Refusal("malformed GroupInfo"));
  const crypto::Bytes tbs = posted_tbs.take();
  if (tbs.size() < 4 || signer_of(tbs) != committer_leaf) {
    return std::unexpected(Refusal("GroupInfo must be signed by the committer"));
  }
  const mls::LeafNode* committer_node = next.tree().leaf_node(mls::LeafIndex(committer_leaf));
  if (committer_node == nullptr) return std::unexpected(Refusal("committer not in the new tree"));
  if (!mls::verify_group_info_signature(next.suite(), *info, committer_node->signature_key)) {
    return std::unexpected(Refusal("bad GroupInfo signature"));
  }
  // The new epoch's own GroupInfoTBS, with whatever extensions the committer chose to send.
  const mls::GroupInfo expected{next.context(), info->extensions, confirmation_tag, mls::LeafIndex(committer_leaf), {}};
  mls::Writer expected_tbs;
  expected.encode_tbs(expected_tbs);
  if (!expected_tbs.ok())
    return std::unexpected(Refusal(groupbase::Error::mls(mls::ErrorKind::Internal, "value is too long to encode")));
  if (expected_tbs.take() != tbs) return std::unexpected(Refusal("GroupInfo is not the commit's new epoch"));

  if (const mls::Extension* carried = mls::find_extension(info->extensions, mls::ExtensionType::RatchetTree)) {
    auto nodes = mls::decode_bytes<mls::RatchetTreeNodes>(carried->extension_data);
    auto encoded = nodes ? mls::encode_bytes(*nodes) : mls::Result<crypto::Bytes>(std::unexpected(nodes.error()));
    if (!encoded || *encoded != tree) return std::unexpected(Refusal("GroupInfo's tree is not the commit's new tree"));
  }
  if (!has_external_pub(info->extensions)) return std::unexpected(Refusal("GroupInfo has no external_pub"));
  return {};
}

// The MLS layer's refusals that the service words its own way; the others say what processing found.
Refusal refused(const mls::Error& error) {
  switch (error.code()) {
    case mls::ErrorCode::WrongEpoch: return Refusal::stale_epoch();
    case mls::ErrorCode::WrongGroup: return Refusal("wrong group");
    case mls::ErrorCode::ExternalCommitWithoutPath: return Refusal("an external commit needs an update path");
    case mls::ErrorCode::ExternalRemovesOtherClient:
      return Refusal("an external commit may only replace its own device");
    default: return Refusal("commit refused: " + error.message());
  }
}

}  // namespace

Checked<AcceptedCommit> ServiceGroup::check_commit(crypto::ByteView commit_bytes, crypto::ByteView group_info,
                                                   std::span<const crypto::Bytes> pending,
                                                   std::string_view posting_device, const ServiceRules& rules) const {
  auto message = mls::decode_mls_message(commit_bytes);
  if (!message) return std::unexpected(Refusal("not an MLS message"));
  auto* public_message = std::get_if<mls::PublicMessage>(&message->body);
  if (public_message == nullptr) return std::unexpected(Refusal("commit must be a PublicMessage"));
  const mls::FramedContent& content = public_message->content;
  const auto* commit = std::get_if<mls::Commit>(&content.content.value);
  if (commit == nullptr) return std::unexpected(Refusal("not a commit"));
  if (auto current = mls::check_content_epoch(content, group_.context()); !current) {
    return std::unexpected(refused(current.error()));
  }
  // Before the roster and the copy: see the proposal types below.
  const mls::SenderType sender_type = content.sender.sender_type();
  if (sender_type == mls::SenderType::Member || sender_type == mls::SenderType::NewMemberCommit) {
    if (auto types = check_inline_proposal_types(*commit, sender_type == mls::SenderType::NewMemberCommit); !types) {
      return std::unexpected(types.error());
    }
  }

  auto old_roster = roster(group_.tree(), rules, {});
  if (!old_roster) return std::unexpected(old_roster.error());

  auto working = copy();
  if (!working) return std::unexpected(Refusal(working.error()));
  mls::PublicGroup& next = working->group_;
  for (const crypto::Bytes& proposal : pending) {
    if (auto kept = keep_pending(next, proposal); !kept)
      return std::unexpected(Refusal(groupbase::Error(kept.error())));
  }

  const mls::Sender sender = content.sender;
  const auto proposals = covered(*commit, next.pending_proposals());
  const std::optional<crypto::Bytes> path_key =
      commit->path ? std::optional(commit->path->leaf_node.signature_key) : std::nullopt;
  // Processing refuses a commit without one.
  const crypto::Bytes confirmation_tag = public_message->auth.confirmation_tag.value_or(crypto::Bytes());

  // Proposal types are refused before processing: a commit of tens of thousands of proposals of a
  // refused type must not cost their validation first. Those carried by value were checked above;
  // those by reference are known now. A reference the store lacks is left to processing, which
  // refuses the commit.
  const bool external = sender.sender_type() == mls::SenderType::NewMemberCommit;
  if (proposals && (external || sender.sender_type() == mls::SenderType::Member)) {
    if (auto types = check_proposal_types(*proposals, external); !types) return std::unexpected(types.error());
  }
  // The rooms' rules: an external commit removes only leaves of the joiner's own device.
  const mls::ProposalListRules proposal_rules = groupbase::room_proposal_rules(rules.now);
  if (auto applied = next.apply_public_commit(std::move(*public_message), proposal_rules); !applied) {
    return std::unexpected(refused(applied.error()));
  }

  const mls::PublicTree& new_tree = next.tree();
  uint32_t committer_leaf = 0;
  if (!external) {
    committer_leaf = std::get<mls::MemberSender>(sender.value).leaf_index.value;
  } else {
    // Processing refuses an external commit without a path.
    std::optional<uint32_t> joiner;
    for (uint32_t i = 0; path_key && i < new_tree.leaf_count() && !joiner; ++i) {
      const mls::LeafNode* leaf = new_tree.leaf_node(mls::LeafIndex(i));
      if (leaf != nullptr && leaf->signature_key == *path_key) joiner = i;
    }
    if (!joiner) return std::unexpected(Refusal("joiner not in the new tree"));
    committer_leaf = *joiner;
  }

  auto new_roster = roster(new_tree, rules, fresh_leaves(group_.tree(), new_tree));
  if (!new_roster) return std::unexpected(new_roster.error());
  const RosterLeaf* committer = entry_at(*new_roster, committer_leaf);
  if (committer == nullptr) return std::unexpected(Refusal("committer not in the new tree"));
  if (committer->device != posting_device) return std::unexpected(Refusal("committer is not the posting device"));
  if (!external) {
    const RosterLeaf* before = entry_at(*old_roster, committer_leaf);
    if (before == nullptr || before->device != posting_device) {
      return std::unexpected(Refusal("committer was not a member"));
    }
  }
  if (!lists_service_sender(next.context().extensions, rules.service_key)) {
    return std::unexpected(Refusal("group does not list the Corvane external sender"));
  }

  auto tree = mls::encode_bytes(new_tree.to_nodes());
  if (!tree) return std::unexpected(Refusal(groupbase::Error(tree.error())));
  if (auto bound = check_group_info(group_info, next, committer_leaf, confirmation_tag, *tree); !bound) {
    return std::unexpected(bound.error());
  }

  AcceptedCommit accepted;
  accepted.committer = *committer;
  accepted.added = devices_not_in(*new_roster, *old_roster);
  accepted.removed = devices_not_in(*old_roster, *new_roster);
  accepted.roster = std::move(*new_roster);
  accepted.ratchet_tree = std::move(*tree);
  accepted.epoch = next.epoch().value;
  accepted.external = external;
  auto moved = stored(std::move(next));
  if (!moved) return std::unexpected(Refusal(moved.error()));
  accepted.state = moved->save();
  return accepted;
}

}  // namespace corvane::service
