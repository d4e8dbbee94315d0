// Group::join_welcome: a new member's group from a Welcome (RFC 9420 section 12.4.3.1).
#include <optional>
#include <string>
#include <utility>

#include "mls/group/group.h"
#include "mls/group/group_epoch.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/protection/welcome_crypto.h"

namespace corvane::mls {
namespace {

// The key package of this client that the Welcome is for: the first of its entries whose
// KeyPackageRef the storage holds.
struct HeldKeyPackage {
  Bytes ref;
  KeyPackageBundle bundle;
};

Result<HeldKeyPackage> find_key_package(const Storage& storage, const Welcome& welcome) {
  for (const EncryptedGroupSecrets& entry : welcome.secrets) {
    auto held = get_key_package(storage, entry.new_member);
    if (!held) return std::unexpected(held.error());
    if (held->has_value()) return HeldKeyPackage{entry.new_member, std::move(**held)};
  }
  return fail("Welcome is for none of the key packages held");
}

}  // namespace

Result<Group> Group::join_welcome(Storage& storage, const Welcome& welcome, const WelcomeJoin& join) {
  auto suite = SuiteProvider::of(welcome.cipher_suite);
  if (!suite) return std::unexpected(suite.error());
  auto held = find_key_package(storage, welcome);
  if (!held) return std::unexpected(held.error());
  const KeyPackage& key_package = held->bundle.key_package;
  if (key_package.cipher_suite != suite->suite())
    return fail("Welcome is of another cipher suite than its key package");

  auto secrets = open_group_secrets(*suite, welcome, held->ref, held->bundle.init_private_key.view());
  if (!secrets) return std::unexpected(secrets.error());
  // A joiner holds no epoch of the group yet, so only external PSKs can be resolved.
  auto psk = group_psk_secret(*suite, secrets->psks, join.external_psks, nullptr, {}, PskPolicy::CurrentEpochOnly);
  if (!psk) return std::unexpected(psk.error());
  auto group_info = open_group_info(*suite, welcome, secrets->joiner_secret.view(), psk->view());
  if (!group_info) return std::unexpected(group_info.error());
  const GroupInfo& unverified = group_info->unverified;
  if (storage.contains(storage_key(unverified.group_context.group_id))) {
    return fail(ErrorKind::Misuse, "a group with the Welcome's group id is already held");
  }

  auto nodes = tree_of(unverified, join.ratchet_tree, "Welcome");
  if (!nodes) return std::unexpected(nodes.error());
  // Validates the tree (parent hashes, leaves, the GroupInfo's tree hash) and the GroupInfo's
  // signature by its signer's leaf.
  auto public_group = PublicGroup::from_group_info(unverified, *nodes);
  if (!public_group) return std::unexpected(public_group.error());
  const LeafIndex committer = unverified.signer;
  const Bytes signer_key = public_group->tree().leaf_node(committer)->signature_key;
  auto joined = join_group_info(*suite, std::move(*group_info), signer_key, secrets->joiner_secret.view(), psk->view());
  if (!joined) return std::unexpected(joined.error());
  if (joined->interim_transcript_hash != public_group->interim_transcript_hash()) {
    return fail("GroupInfo's interim transcript hash is inconsistent");
  }

  // The own leaf is the key package's leaf node exactly, encryption key included.
  const PublicTree& tree = public_group->tree();
  const std::optional<LeafIndex> own = tree.find_leaf(key_package.leaf_node);
  if (!own) return fail("the group's tree does not hold this key package's leaf");
  if (auto supported = check_extensions_supported(key_package.leaf_node, public_group->context().extensions);
      !supported) {
    return std::unexpected(supported.error());
  }
  PrivateTree private_tree(*own, held->bundle.encryption_private_key.clone());
  if (secrets->path_secret) {
    if (*own == committer) return fail("Welcome names the joiner as its committer");
    if (auto keys = private_tree.add_path_from(tree, *suite, committer, secrets->path_secret->path_secret.view());
        !keys) {
      return std::unexpected(keys.error());
    }
  }

  auto epoch = make_epoch_state(suite->kdf(), std::move(joined->keys.secrets), tree.leaf_count());
  if (!epoch) return std::unexpected(epoch.error());
  // The key package is one-time: once its Welcome is accepted it must never open another.
  remove_key_package(storage, held->ref);
  return Group(std::move(*public_group), std::move(private_tree), std::move(*epoch));
}

}  // namespace corvane::mls
