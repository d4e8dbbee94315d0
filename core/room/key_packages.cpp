/*
 * Makes, keeps and expires this device's key packages in one locked storage. Work on the entries
 * runs under the storage's lock: shared to dump or count, exclusive to fill, add or remove.
 * Packing JSON and building a package stay outside it. Saving and loading pass through a storage
 * dump, while counting and expiring pick out key packages by the prefix of their storage key.
 */
#include "room/key_packages.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <variant>
#include <vector>
#include <utility>

#include "groupbase/state_pack.h"
#include "mls/codec/codec.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/messages/mls_message.h"
#include "mls/schedule/suite.h"
#include "room/credential.h"
#include "room/saved_state.h"

namespace corvane::room {

KeyPackages KeyPackages::create() { return KeyPackages(std::make_unique<groupbase::LockedStorage>()); }

Result<KeyPackages> KeyPackages::load(crypto::ByteView state) {
  const auto dump =
      groupbase::state::read_unpacked(state, [](json::TextSource& json) -> Result<groupbase::StorageDump> {
        auto read = groupbase::read_storage_dump(json);
        if (!read) return std::unexpected(Error::text(kKeyPackagesText));
        return std::move(*read);
      });
  if (!dump) return std::unexpected(dump.error());
  // Fills a new storage rather than an existing one, so a failure part way through leaves no
  // half-loaded store behind.
  auto storage = std::make_unique<groupbase::LockedStorage>();
  {
    const std::unique_lock lock(storage->lock);
    if (auto filled = groupbase::fill_storage(storage->storage, *dump); !filled)
      return std::unexpected(std::move(filled.error()));
  }
  return KeyPackages(std::move(storage));
}

crypto::SecretBytes KeyPackages::save() const {
  groupbase::StorageDump dump;
  {
    // The lock covers only the dump; the JSON and the packing work on that copy after other
    // threads may change the storage again.
    const std::shared_lock lock(storage_->lock);
    dump = groupbase::dump_storage(storage_->storage);
  }
  return groupbase::state::pack(groupbase::storage_dump_json(dump).view());
}

namespace {

// Every storage key of a key package starts with this (see key_package_storage_key).
bool is_key_package_entry(crypto::ByteView key) {
  // The size test must come first, or std::equal would read past the end of a key shorter than the
  // prefix.
  const crypto::Bytes prefix = mls::key_package_storage_key({});
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

}  // namespace

size_t KeyPackages::count() const {
  const std::shared_lock lock(storage_->lock);
  size_t kept = 0;
  for (const auto& [key, value] : storage_->storage.entries()) {
    if (is_key_package_entry(key)) ++kept;
  }
  return kept;
}

size_t KeyPackages::drop_expired(uint64_t now) {
  const std::unique_lock lock(storage_->lock);
  // Keys are gathered first and removed after the loop, because removing an entry while iterating
  // would disturb the container being walked.
  std::vector<crypto::Bytes> gone;
  for (const auto& [key, value] : storage_->storage.entries()) {
    if (!is_key_package_entry(key)) continue;
    auto bundle = mls::decode_key_package_bundle(value.view());
    const auto* leaf =
        bundle ? std::get_if<mls::KeyPackageLeaf>(&bundle->key_package.leaf_node.source) : nullptr;
    // The last second still counts: a not_after of 1000 is kept when now is 1000 and dropped at
    // 1001.
    if (leaf == nullptr || leaf->lifetime.not_after < now) gone.push_back(key);
  }
  for (const crypto::Bytes& key : gone) storage_->storage.remove(key);
  return gone.size();
}

Result<crypto::Bytes> KeyPackages::generate(const Device& device, groupbase::Suite suite, uint64_t now) {
  const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
  if (!provider) return std::unexpected(Error(provider.error()));
  auto credential = credential_with_key(device);
  if (!credential) return std::unexpected(std::move(credential.error()));
  mls::KeyPackageOptions options{
      std::move(credential->credential), mls::key_package_lifetime(now), mls::default_capabilities(), {}, {}};
  auto bundle = mls::build_key_package(*provider, device.seed.view(), std::move(options));
  if (!bundle) return std::unexpected(Error(bundle.error()));
  {
    // Storing comes before encoding because the message below moves the key package out of the
    // bundle, and so that no package is returned whose private keys were not kept.
    const std::unique_lock lock(storage_->lock);
    if (auto kept = mls::put_key_package(storage_->storage, *provider, *bundle); !kept) {
      return std::unexpected(Error(kept.error()));
    }
  }
  mls::Writer writer;
  const mls::MlsMessage message{std::move(bundle->key_package)};
  message.encode(writer);
  if (!writer.ok()) return std::unexpected(Error::mls(mls::ErrorKind::Internal, "the key package does not encode"));
  return writer.take();
}

}  // namespace corvane::room
