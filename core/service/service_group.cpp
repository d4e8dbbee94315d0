/*
 * Keeps a public MLS group in two forms, decoded and as one encoded entry in its own storage, and
 * converts between that pair and saved bytes. Saving dumps the storage to JSON and packs it;
 * loading unpacks it, fills a fresh storage, finds the entry by group id and decodes the group
 * from it. Import checks a posted GroupInfo step by step, then stores the group and returns a copy
 * made through the same JSON, so a group that does not read back is refused at once.
 */
#include "service/service_group.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "groupbase/state_pack.h"
#include "groupbase/storage_dump.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/ratchet_tree.h"
#include "service/posted.h"
#include "service/roster.h"
#include "service/saved_group.h"

namespace corvane::service {
namespace {

constexpr std::string_view kKeyPrefix = "service_group/";
// The first byte of a stored group: the layout of what follows.
constexpr uint8_t kStoredVersion = 1;

groupbase::Error state_error() { return groupbase::Error::text("service group state"); }

}  // namespace

// The key is the prefix followed by the raw id bytes, not their base64: a 16-byte id gives 14 + 16
// = 30 bytes. Writing and loading both build the key here, so a changed prefix leaves groups saved
// earlier unfindable.
crypto::Bytes ServiceGroup::storage_key(crypto::ByteView group_id) {
  crypto::Bytes key(kKeyPrefix.size() + group_id.size());
  auto rest = std::copy(kKeyPrefix.begin(), kKeyPrefix.end(), key.begin());
  std::copy(group_id.begin(), group_id.end(), rest);
  return key;
}

groupbase::Result<ServiceGroup> ServiceGroup::stored(mls::PublicGroup group) {
  mls::Writer writer;
  writer.u8(kStoredVersion);
  group.encode(writer);
  // One test after all the writes covers the version byte and the group together, before anything
  // is put in the storage.
  if (!writer.ok())
    return std::unexpected(groupbase::Error::mls(mls::ErrorKind::Internal, "group state is too long to encode"));
  auto storage = std::make_unique<groupbase::LockedStorage>();
  storage->storage.put(storage_key(group.group_id()), crypto::SecretBytes(writer.bytes()));
  // The group is moved only here, after its id and encoding have been used above.
  return ServiceGroup(std::move(group), std::move(storage));
}

crypto::SecretBytes ServiceGroup::saved_json() const {
  groupbase::StorageDump dump;
  {
    // The shared lock covers the dump alone; the JSON is built from the dump after the lock is
    // released.
    std::shared_lock lock(storage_->lock);
    dump = groupbase::dump_storage(storage_->storage);
  }
  return saved_group_json(group_id(), dump);
}

crypto::Bytes ServiceGroup::save() const { return groupbase::state::pack(saved_json().view()).expose(); }

groupbase::Result<ServiceGroup> ServiceGroup::from_json(crypto::ByteView json) {
  auto saved = read_saved_group(json);
  if (!saved) return std::unexpected(saved.error());
  return from_saved(*saved);
}

groupbase::Result<ServiceGroup> ServiceGroup::from_saved(const SavedGroup& saved) {
  auto storage = std::make_unique<groupbase::LockedStorage>();
  // The storage is filled before the id is looked at, because the group is decoded from the
  // storage entry and not from the JSON directly.
  if (auto filled = groupbase::fill_storage(storage->storage, saved.storage); !filled) {
    return std::unexpected(filled.error());
  }
  auto group_id = keys::from_base64(saved.group_id, keys::kBase64Standard);
  if (!group_id) return std::unexpected(groupbase::Error::text(groupbase::kStateText));
  const crypto::SecretBytes* value = storage->storage.get(storage_key(*group_id));
  if (value == nullptr) return std::unexpected(state_error());
  mls::Reader reader(value->view());
  auto version = reader.u8();
  // The version is read before the group, so bytes of another layout are never handed to the group
  // decoder.
  if (!version || *version != kStoredVersion) {
    return std::unexpected(
        groupbase::Error::mls(mls::ErrorKind::Malformed, "stored service group has an unknown layout"));
  }
  auto group = mls::PublicGroup::decode(reader);
  if (!group) return std::unexpected(groupbase::Error(group.error()));
  if (auto done = reader.finish(); !done) return std::unexpected(groupbase::Error(done.error()));
  // The entry's key names the group it holds; a state filed under another id is damaged.
  if (group->group_id() != *group_id) return std::unexpected(state_error());
  return ServiceGroup(std::move(*group), std::move(storage));
}

groupbase::Result<ServiceGroup> ServiceGroup::load(crypto::ByteView saved) {
  auto read = groupbase::state::read_unpacked(saved, [](json::TextSource& json) { return read_saved_group(json); });
  if (!read) return std::unexpected(read.error());
  return from_saved(*read);
}

// The storage is held by a unique_ptr, so the class can be moved but not copied implicitly. The
// JSON round trip gives the copy a storage and lock of its own.
groupbase::Result<ServiceGroup> ServiceGroup::copy() const { return from_json(saved_json().view()); }

groupbase::Result<crypto::Bytes> ServiceGroup::ratchet_tree() const {
  auto encoded = mls::encode_bytes(group_.tree().to_nodes());
  if (!encoded) return std::unexpected(groupbase::Error(encoded.error()));
  return std::move(*encoded);
}

// The empty list asks for no expiry check on any leaf, whereas import passes {0} to have the
// creator's certificate checked.
Checked<Roster> ServiceGroup::members(const ServiceRules& rules) const { return roster(group_.tree(), rules, {}); }

Checked<ServiceGroup::Imported> ServiceGroup::import(crypto::ByteView posted, std::string_view posting_device,
                                                     const ServiceRules& rules) {
  auto info = parse_group_info(posted);
  if (!info) return std::unexpected(info.error());
  if (info->group_context.cipher_suite != rules.suite.cipher_suite()) {
    return std::unexpected(Refusal("unsupported ciphersuite"));
  }
  if (info->group_context.epoch != mls::Epoch(0)) return std::unexpected(Refusal("a room's group starts at epoch 0"));
  const mls::Extension* tree_extension = mls::find_extension(info->extensions, mls::ExtensionType::RatchetTree);
  if (tree_extension == nullptr) return std::unexpected(Refusal("GroupInfo has no ratchet tree"));
  if (!has_external_pub(info->extensions)) return std::unexpected(Refusal("GroupInfo has no external_pub"));
  auto tree = mls::decode_bytes<mls::RatchetTreeNodes>(tree_extension->extension_data);
  if (!tree) return std::unexpected(Refusal("bad GroupInfo: " + tree.error().message()));
  auto group = mls::PublicGroup::from_group_info(*info, *tree);
  if (!group) return std::unexpected(Refusal("bad GroupInfo: " + group.error().message()));
  if (!lists_service_sender(group->context().extensions, rules.service_key)) {
    return std::unexpected(Refusal("group does not list the Corvane external sender"));
  }
  auto members = roster(group->tree(), rules, {0});
  if (!members) return std::unexpected(members.error());
  // This must come before front(), which is undefined on an empty roster.
  if (members->size() != 1) return std::unexpected(Refusal("a new group holds its creator only"));
  const RosterLeaf& creator = members->front();
  if (creator.leaf != 0 || creator.device != posting_device) {
    return std::unexpected(Refusal("the group's creator must post it"));
  }
  auto built = stored(std::move(*group));
  if (!built) return std::unexpected(Refusal(built.error()));
  auto copied = built->copy();
  if (!copied) return std::unexpected(Refusal(copied.error()));
  // `creator` refers into `members`, not into the group moved away above, so it is still valid
  // here and is copied into the result.
  return Imported{std::move(*copied), creator};
}

}  // namespace corvane::service
