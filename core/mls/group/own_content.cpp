/*
 * Signs what a member sends out under its own leaf: handshake content for the group's current
 * epoch, and the GroupInfo that newcomers join from. Content is signed only once the key has been
 * matched to the leaf, while the GroupInfo path leaves that match to its caller.
 */
#include "mls/group/own_content.h"

#include <utility>

#include "mls/group/group_epoch.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"

namespace corvane::mls {

// Derives the public key from `signer` and compares it with the leaf's, since receivers verify
// against the leaf's key.
Status check_own_signature_key(const PublicGroup& group, LeafIndex own, const SigningKey& signer) {
  const LeafNode* leaf = group.tree().leaf_node(own);
  if (leaf == nullptr) return fail(ErrorKind::Misuse, "this member's leaf is blank");
  auto key = group.suite().signature_public_key(signer);
  if (!key) return std::unexpected(key.error());
  if (*key != leaf->signature_key)
    return fail(ErrorKind::Misuse, "signature key does not belong to this member's leaf");
  return {};
}

Result<AuthenticatedContent> sign_own_content(const PublicGroup& group, LeafIndex own, ContentBody body,
                                              const SigningKey& signer) {
  if (auto checked = check_own_signature_key(group, own, signer); !checked) {
    return std::unexpected(checked.error());
  }
  FramedContent content{group.group_id(), group.epoch(), Sender{MemberSender{own}}, {}, std::move(body)};
  // The signature covers the wire format and the group context, so the result can't be reframed as
  // a PrivateMessage or moved to another epoch.
  return sign_content(group.suite(), WireFormat::PublicMessage, std::move(content), signer, &group.context());
}

// With a null `tree` the ratchet_tree extension is left out, and a joiner must then be handed the
// tree separately.
Result<std::vector<Extension>> group_info_extensions(const Extension& external_pub, const PublicTree* tree) {
  std::vector<Extension> extensions{external_pub};
  if (tree != nullptr) {
    auto ratchet_tree = make_extension(tree->to_nodes());
    if (!ratchet_tree) return std::unexpected(ratchet_tree.error());
    extensions.push_back(std::move(*ratchet_tree));
  }
  return extensions;
}

Result<GroupInfo> signed_group_info(const SuiteProvider& suite, GroupContext context, Bytes confirmation_tag,
                                    LeafIndex signer, const Extension& external_pub, const PublicTree* tree,
                                    const SigningKey& signing_key) {
  auto extensions = group_info_extensions(external_pub, tree);
  if (!extensions) return std::unexpected(extensions.error());
  // Extensions go in before signing because the signature covers them; the signature field starts
  // empty.
  GroupInfo info{std::move(context), std::move(*extensions), std::move(confirmation_tag), signer, {}};
  if (auto signed_info = sign_group_info(suite, info, signing_key); !signed_info) {
    return std::unexpected(signed_info.error());
  }
  return info;
}

}  // namespace corvane::mls
