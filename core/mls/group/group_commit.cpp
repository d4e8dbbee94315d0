// Group::commit: this member's own commits, built in full (the new epoch's trees and secrets, the
// Welcome, the GroupInfo) and staged until the service has ruled on them.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/group/own_content.h"
#include "mls/protection/public_message_protection.h"
#include "mls/treekem/treekem.h"

namespace corvane::mls {
namespace {

// The proposals of the commit as it will list them: the request's by value, each pending one by
// reference. A request entry that a pending proposal already covers (the same Remove, the same
// key package) is left to the pending one, so that the list does not name it twice.
struct CommitList {
  std::vector<ProposalOrRef> items;
  std::vector<CommittedProposal> committed;
};

bool pending_covers(const ProposalStore& pending, const Proposal& proposal) {
  return std::any_of(pending.all().begin(), pending.all().end(),
                     [&proposal](const PendingProposal& stored) { return stored.proposal == proposal; });
}

Result<CommitList> commit_list(const PublicGroup& group, LeafIndex own, const CommitRequest& request) {
  CommitList list;
  const Sender committer{MemberSender{own}};
  const auto by_value = [&](Proposal proposal) {
    if (pending_covers(group.pending_proposals(), proposal)) return;
    list.committed.push_back(CommittedProposal{proposal, committer, false});
    list.items.push_back(ProposalOrRef{std::move(proposal)});
  };
  for (const LeafIndex removed : request.removes) {
    if (removed == own) return fail(ErrorKind::Misuse, "a commit cannot remove this member itself");
    if (group.tree().leaf_node(removed) == nullptr)
      return fail(ErrorKind::Misuse, leaf_text(removed) + " holds no member to remove");
    by_value(Proposal{Remove{removed}});
  }
  for (const ValidKeyPackage& valid : request.adds) by_value(Proposal{Add{valid.key_package()}});
  for (const PendingProposal& stored : group.pending_proposals().all()) {
    if (const auto* remove = std::get_if<Remove>(&stored.proposal.value); remove != nullptr && remove->removed == own) {
      return fail(ErrorKind::Misuse, "a pending proposal removes this member: it cannot commit it itself");
    }
    list.committed.push_back(CommittedProposal{stored.proposal, stored.sender, true});
    list.items.push_back(ProposalOrRef{stored.ref});
  }
  return list;
}

// The key packages of the commit's Adds, in list order: the order in which they fill leaves.
std::vector<const KeyPackage*> added_key_packages(const std::vector<CommittedProposal>& committed) {
  std::vector<const KeyPackage*> out;
  for (const CommittedProposal& item : committed) {
    if (const auto* add = std::get_if<Add>(&item.proposal.value)) out.push_back(&add->key_package);
  }
  return out;
}

// The Welcome for the new members: each gets the joiner secret, the path secret of the lowest
// node it shares with the committer, and the PSKs of the commit.
Result<std::optional<MlsMessage>> make_welcome(const SuiteProvider& suite, const GroupInfo& group_info,
                                               const EpochKeys& keys, const CreatedPath& path,
                                               const ProvisionalState& state,
                                               const std::vector<const KeyPackage*>& key_packages) {
  if (state.added.empty()) return std::optional<MlsMessage>();
  if (key_packages.size() != state.added.size()) return fail(ErrorKind::Internal, "Adds and added leaves do not match");
  std::vector<GroupSecrets> secrets;
  secrets.reserve(state.added.size());
  for (const LeafIndex leaf : state.added) {
    auto path_secret = path.path_secret_for(leaf);
    if (!path_secret) return std::unexpected(path_secret.error());
    secrets.push_back(GroupSecrets{keys.joiner_secret.clone(), PathSecret{std::move(*path_secret)}, state.psks});
  }
  std::vector<WelcomeRecipient> recipients;
  recipients.reserve(secrets.size());
  for (size_t i = 0; i < secrets.size(); ++i) recipients.push_back(WelcomeRecipient{*key_packages[i], secrets[i]});
  auto welcome = seal_welcome(suite, group_info, keys.welcome_secret.view(), recipients);
  if (!welcome) return std::unexpected(welcome.error());
  return std::optional<MlsMessage>(MlsMessage{std::move(*welcome)});
}

}  // namespace

Result<CommitMessages> Group::commit(const CommitRequest& request, const SigningKey& signer) {
  const SuiteProvider& provider = suite();
  const LeafIndex own = own_leaf();
  if (auto checked = check_own_signature_key(public_, own, signer); !checked) {
    return std::unexpected(checked.error());
  }
  auto list = commit_list(public_, own, request);
  if (!list) return std::unexpected(list.error());
  const Sender committer{MemberSender{own}};
  auto state = apply_proposals(public_, committer, list->committed, request.rules, AddsByValue::Validated);
  if (!state) return std::unexpected(state.error());
  if (state->reinit) return fail(ErrorKind::Misuse, "committing a ReInit is not supported");
  // Only the current epoch's resumption PSK and no external PSK can be named by this member.
  auto psk = group_psk_secret(provider, state->psks, {}, &context(), epoch_.secrets.resumption_psk.view(),
                              PskPolicy::CurrentEpochOnly);
  if (!psk) return std::unexpected(psk.error());

  GroupContext provisional = state->context;
  provisional.epoch = Epoch(epoch().value + 1);
  PathRequest path_request{own, signer, provisional, state->added, std::nullopt};
  auto path = create_update_path(state->tree, provider, path_request);
  if (!path) return std::unexpected(path.error());

  auto content = sign_own_content(public_, own, ContentBody{Commit{std::move(list->items), path->update_path}}, signer);
  if (!content) return std::unexpected(content.error());
  auto transition = next_epoch_transition(provider, public_, state->context, path->tree_hash, *content,
                                          epoch_.secrets.init_secret.view(), path->commit_secret.view(), psk->view());
  if (!transition) return std::unexpected(transition.error());
  content->auth.confirmation_tag = transition->confirmation_tag;
  auto message =
      protect_public_message(provider, std::move(*content), &context(), epoch_.secrets.membership_key.view());
  if (!message) return std::unexpected(message.error());

  auto next_public = public_.next_epoch(transition->context, path->tree, transition->interim_transcript_hash);
  if (!next_public) return std::unexpected(next_public.error());
  // One external key pair for both GroupInfos; without the tree in the Welcome they are the same
  // GroupInfo, signed once.
  auto external_pub = external_pub_extension(provider, transition->keys.secrets.external_secret.view());
  if (!external_pub) return std::unexpected(external_pub.error());
  auto group_info = signed_group_info(provider, transition->context, transition->confirmation_tag, own, *external_pub,
                                      nullptr, signer);
  if (!group_info) return std::unexpected(group_info.error());
  auto welcome_info = request.ratchet_tree_in_welcome
                          ? signed_group_info(provider, transition->context, transition->confirmation_tag, own,
                                              *external_pub, &path->tree, signer)
                          : Result<GroupInfo>(*group_info);
  if (!welcome_info) return std::unexpected(welcome_info.error());
  auto welcome =
      make_welcome(provider, *welcome_info, transition->keys, *path, *state, added_key_packages(list->committed));
  if (!welcome) return std::unexpected(welcome.error());
  auto next_epoch =
      make_epoch_state(provider.kdf(), std::move(transition->keys.secrets), next_public->tree().leaf_count());
  if (!next_epoch) return std::unexpected(next_epoch.error());

  pending_commit_.emplace(StagedCommit(committer, own, std::move(list->committed), path->update_path.leaf_node,
                                       std::move(state->added), std::move(*next_public),
                                       MemberEpoch{std::move(path->private_tree), std::move(*next_epoch)}));
  return CommitMessages{MlsMessage{std::move(*message)}, std::move(*welcome), MlsMessage{std::move(*group_info)}};
}

}  // namespace corvane::mls
