/*
 * Produces what a member signs in its own name: framed content for the group and GroupInfo
 * objects. sign_own_content first makes sure the signature seed matches the member's leaf, then
 * frames and signs. signed_group_info collects the extensions through group_info_extensions before
 * it signs, and does not check the seed against a leaf.
 */
#include "mls/own_content.h"

#include <utility>

#include "mls/content_auth.h"
#include "mls/group_epoch.h"
#include "mls/group_info_auth.h"

namespace corvane::mls {

// Derives the public key from the seed and compares it with the one in the leaf at `own`. Without
// this, a stale or foreign seed would yield a signature that other members reject.
Status check_own_signature_key(const PublicGroup& group, LeafIndex own, ByteView signature_seed) {
  const LeafNode* leaf = group.tree().leaf_node(own);
  if (leaf == nullptr) return fail("this member's leaf is blank");
  auto key = group.suite().signature_public_key(signature_seed);
  if (!key) return std::unexpected(key.error());
  if (*key != leaf->signature_key) return fail("signature key does not belong to this member's leaf");
  return {};
}

Result<AuthenticatedContent> sign_own_content(const PublicGroup& group, LeafIndex own, ContentBody body,
                                              ByteView signature_seed) {
  if (auto checked = check_own_signature_key(group, own, signature_seed); !checked) {
    return std::unexpected(checked.error());
  }
  // The braces before the body leave the authenticated data empty.
  FramedContent content{group.group_id(), group.epoch(), Sender{MemberSender{own}}, {}, std::move(body)};
  // Under RFC 9420 the signature covers the wire format, so this content is good for a
  // PublicMessage only. A member's signature covers the group context too, hence the last
  // argument.
  return sign_content(group.suite(), WireFormat::kPublicMessage, std::move(content), signature_seed,
                      &group.context());
}

Result<std::vector<Extension>> group_info_extensions(const SuiteProvider& suite, ByteView external_secret,
                                                     const PublicTree* tree) {
  std::vector<Extension> extensions;
  auto external_pub = external_pub_extension(suite, external_secret);
  if (!external_pub) return std::unexpected(external_pub.error());
  extensions.push_back(std::move(*external_pub));
  // A null tree means the GroupInfo goes out without one, and a joiner has to obtain the tree some
  // other way.
  if (tree != nullptr) {
    auto ratchet_tree = make_extension(tree->to_nodes());
    if (!ratchet_tree) return std::unexpected(ratchet_tree.error());
    extensions.push_back(std::move(*ratchet_tree));
  }
  return extensions;
}

Result<GroupInfo> signed_group_info(const SuiteProvider& suite, GroupContext context, Bytes confirmation_tag,
                                    LeafIndex signer, ByteView external_secret, const PublicTree* tree,
                                    ByteView signature_seed) {
  auto extensions = group_info_extensions(suite, external_secret, tree);
  if (!extensions) return std::unexpected(extensions.error());
  // The extensions must be in place by now because the signature covers them. The last member, the
  // signature, starts empty; `info` is returned only if signing succeeds.
  GroupInfo info{std::move(context), std::move(*extensions), std::move(confirmation_tag), signer, {}};
  if (auto signed_info = sign_group_info(suite, info, signature_seed); !signed_info) {
    return std::unexpected(signed_info.error());
  }
  return info;
}

}  // namespace corvane::mls
