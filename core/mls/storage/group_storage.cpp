#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/group/group.h"

// A group's state as one Storage entry:
//
//   struct {
//     uint8 version = 1;
//     PublicGroupState public_group;    // public_group_codec.cpp
//     PrivateTreeState private_tree;    // private_tree_codec.cpp
//     EpochSecrets epoch_secrets;       // epoch_secrets_codec.cpp
//     SecretTreeState secret_tree;      // secret_tree_codec.cpp
//   } GroupState;
//
// Every part is written in a fixed order from the state alone, so that saving what was loaded
// gives the same bytes. A staged commit is not part of it: after a restart the caller builds a
// new commit.
namespace corvane::mls {
namespace {

constexpr std::string_view kGroupKeyPrefix = "group/";
constexpr uint8_t kVersion = 1;

}  // namespace

Bytes Group::storage_key(ByteView group_id) {
  // Sized once and filled: growing the vector from the prefix trips a false -Warray-bounds in
  // GCC 12.
  Bytes key(kGroupKeyPrefix.size() + group_id.size());
  auto rest = std::copy(kGroupKeyPrefix.begin(), kGroupKeyPrefix.end(), key.begin());
  std::copy(group_id.begin(), group_id.end(), rest);
  return key;
}

Status Group::save(Storage& storage) const {
  Writer writer;
  writer.u8(kVersion);
  public_.encode(writer);
  private_.encode(writer);
  epoch_.secrets.encode(writer);
  epoch_.secret_tree.encode(writer);
  auto value = writer.take_secret();
  if (!value) return std::unexpected(value.error());
  storage.put(storage_key(group_id()), std::move(*value));
  return {};
}

Result<std::optional<Group>> Group::load(const Storage& storage, ByteView group_id) {
  const SecretBytes* value = storage.get(storage_key(group_id));
  if (value == nullptr) return std::optional<Group>();
  auto damaged = [](const std::string& what) {
    return fail(ErrorKind::Malformed, "stored group state is damaged: " + what);
  };

  Reader reader(value->view());
  auto version = reader.u8();
  if (!version) return damaged(version.error().message());
  if (*version != kVersion)
    return fail(ErrorKind::Malformed, "stored group state has unknown version " + std::to_string(*version));
  auto public_group = PublicGroup::decode(reader);
  if (!public_group) return damaged(public_group.error().message());
  auto private_tree = PrivateTree::decode(reader);
  if (!private_tree) return damaged(private_tree.error().message());
  const SuiteKdf& kdf = public_group->suite().kdf();
  auto secrets = EpochSecrets::decode(kdf, reader);
  if (!secrets) return damaged(secrets.error().message());
  auto secret_tree = SecretTree::decode(kdf, reader);
  if (!secret_tree) return damaged(secret_tree.error().message());
  if (auto done = reader.finish(); !done) return damaged(done.error().message());

  // The parts must describe one group, of the id it is stored under.
  const Bytes& stored_id = public_group->group_id();
  if (!std::equal(stored_id.begin(), stored_id.end(), group_id.begin(), group_id.end()))
    return damaged("it belongs to another group id");
  if (public_group->tree().leaf_node(private_tree->leaf()) == nullptr)
    return damaged("its own leaf " + std::to_string(private_tree->leaf().value) + " is not in the tree");
  if (secret_tree->leaf_count() != public_group->tree().leaf_count())
    return damaged("its secret tree and ratchet tree differ in size");

  EpochState epoch{std::move(*secrets), std::move(*secret_tree)};
  return std::optional<Group>(Group(std::move(*public_group), std::move(*private_tree), std::move(epoch)));
}

}  // namespace corvane::mls
