#include "room/key_packages.h"

#include <mutex>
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
    const std::shared_lock lock(storage_->lock);
    dump = groupbase::dump_storage(storage_->storage);
  }
  return groupbase::state::pack(groupbase::storage_dump_json(dump).view());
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
