// A member's group: creating it, reading it, exporting from it, its GroupInfo, and proposals by
// this member. Commits are in group_commit.cpp, processing in group_process.cpp.
#include "mls/group/group.h"

#include <string>
#include <utility>
#include <variant>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/group/group_epoch.h"
#include "mls/group/own_content.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/keypackages/leaf_node_validation.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/protection/public_message_protection.h"
#include "mls/protection/transcript.h"

namespace corvane::mls {
namespace {

// Epoch 0 (RFC 9420 section 11): a random init_secret, and zero commit and PSK secrets.
Result<EpochKeys> first_epoch_keys(const SuiteKdf& kdf, const GroupContext& context) {
  const SecretBytes init_secret = crypto::random_bytes(kdf.hash_size());
  auto encoded = encode_bytes(context);
  if (!encoded) return std::unexpected(encoded.error());
  return advance_epoch(kdf, init_secret.view(), kdf.zero_secret().view(), kdf.zero_secret().view(), *encoded);
}

// Signs `proposal` as this member, protects it as a PublicMessage with the epoch's membership
// key, and keeps it in the pending proposals. Nothing is kept when any step fails.
Result<MlsMessage> send_proposal(PublicGroup& group, LeafIndex own, ByteView membership_key, Proposal proposal,
                                 const SigningKey& signer) {
  // The proposal is copied into the content here because the original is moved into the kept copy
  // below.
  auto content = sign_own_content(group, own, ContentBody{proposal}, signer);
  if (!content) return std::unexpected(content.error());
  // Content is move-only (it may hold application data): the copy to keep is rebuilt from parts.
  AuthenticatedContent kept{content->wire_format,
                            FramedContent{content->content.group_id, content->content.epoch, content->content.sender,
                                          content->content.authenticated_data, ContentBody{std::move(proposal)}},
                            content->auth};
  auto message = protect_public_message(group.suite(), std::move(*content), &group.context(), membership_key);
  if (!message) return std::unexpected(message.error());
  // The store keeps verified content only; this member's own signature is checked like any other.
  const Bytes signature_key = group.tree().leaf_node(own)->signature_key;
  // The key comes from this member's leaf, not from the signer, so a signature by any other key is
  // refused before the store sees it.
  auto verified = verify_content(group.suite(), std::move(kept), signature_key, &group.context());
  if (!verified) return std::unexpected(verified.error());
  // The last step that can fail, so a message is returned only when its proposal is already
  // pending here.
  auto stored = group.store_proposal(*verified);
  if (!stored) return std::unexpected(stored.error());
  return MlsMessage{std::move(*message)};
}

}  // namespace

Group::Group(Group&&) noexcept = default;
Group& Group::operator=(Group&&) noexcept = default;
Group::~Group() = default;

// Builds a one-member group at epoch 0. The creator's leaf is made and signed first, the public
// group is created around it, and its context then feeds the key derivation. Every failure returns
// before a Group exists, so no half-made group reaches the caller.
Result<Group> Group::create(const SuiteProvider& suite, Bytes group_id, const MemberIdentity& identity,
                            Lifetime lifetime, const SigningKey& signer, std::vector<Extension> context_extensions) {
  // Equal bounds pass: not_before 100 with not_after 100 is accepted, not_after 99 is not.
  if (lifetime.not_after < lifetime.not_before)
    return fail(ErrorKind::Misuse, "creator's leaf lifetime ends before it begins");
  auto signature_key = suite.signature_public_key(signer);
  if (!signature_key) return std::unexpected(signature_key.error());
  auto key_pair = suite.generate_key_pair();
  if (!key_pair) return std::unexpected(key_pair.error());
  // The empty last field is the signature, which sign_leaf_node fills in once the other fields are
  // final.
  LeafNode leaf{key_pair->public_key,
                std::move(*signature_key),
                identity.credential,
                identity.capabilities,
                KeyPackageLeaf{lifetime},
                identity.leaf_extensions,
                {}};
  if (auto supported = check_leaf_node_support(suite, leaf); !supported) return std::unexpected(supported.error());
  if (auto signed_leaf = sign_leaf_node(suite, leaf, signer); !signed_leaf) {
    return std::unexpected(signed_leaf.error());
  }
  auto group = PublicGroup::create(suite, std::move(group_id), std::move(leaf), std::move(context_extensions));
  if (!group) return std::unexpected(group.error());

  const SuiteKdf& kdf = suite.kdf();
  auto keys = first_epoch_keys(kdf, group->context());
  if (!keys) return std::unexpected(keys.error());
  // Epoch 0 has no commit: its confirmation tag is over the empty confirmed transcript hash.
  auto tag = confirmation_tag(kdf, keys->secrets.confirmation_key.view(), group->context().confirmed_transcript_hash);
  if (!tag) return std::unexpected(tag.error());
  // Set after creation because the tag needs the confirmation key, which is derived from the
  // context of the group just created.
  if (auto set = group->set_initial_confirmation_tag(*tag); !set) return std::unexpected(set.error());
  // Moves the secrets out of keys, so the confirmation key must have been used before this.
  auto epoch = make_epoch_state(kdf, std::move(keys->secrets), group->tree().leaf_count());
  if (!epoch) return std::unexpected(epoch.error());
  // The creator sits at leaf 0, and the private tree starts from the private key that matches that
  // leaf's public key.
  return Group(std::move(*group), PrivateTree(LeafIndex(0), std::move(key_pair->private_key)), std::move(*epoch));
}

// Entries are copies that carry their leaf index. Positions in the list need not equal indices:
// members at leaves 0 and 2 give two entries, the second with index 2.
std::vector<Member> Group::members() const {
  std::vector<Member> out;
  for (const LeafIndex leaf : public_.tree().members()) {
    const LeafNode& node = *public_.tree().leaf_node(leaf);
    out.push_back(Member{leaf, node.credential, node.signature_key, node.encryption_key});
  }
  return out;
}

Result<SecretBytes> Group::export_secret(std::string_view label, ByteView context, size_t length) const {
  return mls_exporter(suite().kdf(), epoch_.secrets.exporter_secret.view(), label, context, length);
}

// Exports from the epoch the commit leads to, before it is merged. The secret comes from
// next_member_, which is empty when the commit removes this member, since a removed member has no
// keys in that epoch.
Result<SecretBytes> StagedCommit::export_secret(std::string_view label, ByteView context, size_t length) const {
  if (!next_member_) return fail(ErrorCode::MemberRemoved, "this member is removed by the commit");
  return mls_exporter(next_public_.suite().kdf(), next_member_->epoch.secrets.exporter_secret.view(), label, context,
                      length);
}

Result<GroupInfo> Group::group_info(const SigningKey& signer, bool with_ratchet_tree) const {
  // A GroupInfo names its signer by leaf, so the signing key has to match this member's leaf or
  // receivers could not verify it.
  if (auto own = check_own_signature_key(public_, own_leaf(), signer); !own) {
    return std::unexpected(own.error());
  }
  // The tag is not kept: it is the MAC of the confirmed transcript hash under this epoch's key.
  auto tag =
      confirmation_tag(suite().kdf(), epoch_.secrets.confirmation_key.view(), context().confirmed_transcript_hash);
  if (!tag) return std::unexpected(tag.error());
  auto external_pub = external_pub_extension(suite(), epoch_.secrets.external_secret.view());
  if (!external_pub) return std::unexpected(external_pub.error());
  // A null tree leaves the ratchet tree out of the GroupInfo; a joiner then has to get it some
  // other way.
  return signed_group_info(suite(), context(), std::move(*tag), own_leaf(), *external_pub,
                           with_ratchet_tree ? &public_.tree() : nullptr, signer);
}

Result<MlsMessage> Group::propose_add(const ValidKeyPackage& key_package, const SigningKey& signer) {
  const KeyPackage& value = key_package.key_package();
  if (value.cipher_suite != cipher_suite()) return fail("key package is of another cipher suite than the group");
  if (auto fits = check_key_package_fits(value, context().extensions); !fits) return std::unexpected(fits.error());
  return send_proposal(public_, own_leaf(), epoch_.secrets.membership_key.view(), Proposal{Add{value}}, signer);
}

Result<MlsMessage> Group::propose_remove(LeafIndex removed, const SigningKey& signer) {
  if (public_.tree().leaf_node(removed) == nullptr) {
    return fail(ErrorKind::Misuse, "leaf " + std::to_string(removed.value) + " holds no member to remove");
  }
  return send_proposal(public_, own_leaf(), epoch_.secrets.membership_key.view(), Proposal{Remove{removed}}, signer);
}

bool Group::remove_pending_proposal(ByteView ref) { return public_.remove_pending_proposal(ref); }

// Read from the message's outer fields, so a private message need not be decrypted. Kinds other
// than public and private messages give no epoch.
std::optional<Epoch> Group::message_epoch(const MlsMessage& message) {
  if (const auto* public_message = std::get_if<PublicMessage>(&message.body)) return public_message->content.epoch;
  if (const auto* private_message = std::get_if<PrivateMessage>(&message.body)) return private_message->epoch;
  return std::nullopt;
}

// Moves the group to the epoch a staged commit prepared. All checks come before the first change,
// so a refusal leaves both the group and the staged commit as they were.
Status Group::adopt(StagedCommit& staged) {
  if (!staged.next_member_) return fail(ErrorCode::MemberRemoved, "this member was removed");
  // Only the direct successor fits: a group at epoch 7 takes a commit leading to epoch 8, and
  // refuses 7 or 9.
  if (staged.next_public_.group_id() != group_id() || staged.epoch().value != epoch().value + 1) {
    return fail(ErrorKind::Misuse, "the staged commit is not for this group's next epoch");
  }
  MemberEpoch& next = *staged.next_member_;
  // Needs the staged tree, so it runs before the next line moves that tree away.
  next.private_tree.prune(staged.next_public_.tree());
  public_ = std::move(staged.next_public_);
  private_ = std::move(next.private_tree);
  epoch_ = std::move(next.epoch);
  // Last: `staged` may be the pending commit itself.
  pending_commit_.reset();
  return {};
}

// Success also drops a pending commit of this member's own, which was built on the epoch just
// left.
Status Group::merge(StagedCommit staged) { return adopt(staged); }

Status Group::merge_pending_commit() {
  if (!pending_commit_) return fail(ErrorKind::Misuse, "no commit is staged");
  // On a refusal the pending commit stays in place, because adopt resets it only at the end.
  return adopt(*pending_commit_);
}

}  // namespace corvane::mls
