/*
 * Keeps key package bundles in a Storage, each under a key derived from the reference of its key
 * package. put_key_package computes that reference and stores the encoded bundle; get_key_package
 * decodes the entry and computes the reference again before returning it. Encoder and decoder
 * share one layout: a version byte, the key package, the init private key, then the encryption
 * private key.
 */
#include "mls/keypackages/key_package_store.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"

namespace corvane::mls {
namespace {

constexpr std::string_view kKeyPrefix = "key_package/";
// Decoding accepts this value alone, so a change of layout needs a new number to keep older
// entries from being misread.
constexpr uint8_t kBundleVersion = 1;

// An empty key is refused here as it is when encoding; name serves only the error texts.
Result<SecretBytes> read_secret(Reader& reader, std::string_view name) {
  auto view = reader.opaque_view();
  if (!view)
    return fail(ErrorKind::Malformed,
                "stored key package's " + std::string(name) + " is malformed: " + view.error().message());
  if (view->empty()) return fail(ErrorKind::Malformed, "stored key package's " + std::string(name) + " is empty");
  return SecretBytes(*view);
}

// Computed over the full encoding, signature included, not just the part that is signed.
Result<Bytes> ref_of(const KeyPackage& key_package, const SuiteProvider& suite) {
  auto encoded = encode_bytes(key_package);
  if (!encoded) return std::unexpected(encoded.error());
  return suite.make_key_package_ref(*encoded);
}

}  // namespace

// The reference is appended as raw bytes, so the key is not printable text: a 32-byte reference
// gives 12 + 32 = 44 bytes.
Bytes key_package_storage_key(ByteView ref) {
  // Sized up front: growing the vector by insert trips a false -Warray-bounds in GCC 12.
  Bytes key(kKeyPrefix.size() + ref.size());
  auto next = std::copy(kKeyPrefix.begin(), kKeyPrefix.end(), key.begin());
  std::copy(ref.begin(), ref.end(), next);
  return key;
}

Result<SecretBytes> encode_key_package_bundle(const KeyPackageBundle& bundle) {
  if (bundle.init_private_key.empty() || bundle.encryption_private_key.empty()) {
    return fail(ErrorKind::Misuse, "key package bundle lacks a private key");
  }
  Writer writer;
  writer.u8(kBundleVersion);
  bundle.key_package.encode(writer);
  writer.opaque(bundle.init_private_key.view());
  writer.opaque(bundle.encryption_private_key.view());
  return writer.take_secret();
}

Result<KeyPackageBundle> decode_key_package_bundle(ByteView bytes) {
  Reader reader(bytes);
  auto version = reader.u8();
  if (!version) return fail(ErrorKind::Malformed, "stored key package is empty");
  if (*version != kBundleVersion) {
    return fail(ErrorKind::Malformed, "stored key package has unknown format version " + std::to_string(*version));
  }
  auto key_package = KeyPackage::decode(reader);
  if (!key_package)
    return fail(ErrorKind::Malformed, "stored key package is malformed: " + key_package.error().message());
  auto init_key = read_secret(reader, "init private key");
  if (!init_key) return std::unexpected(init_key.error());
  auto encryption_key = read_secret(reader, "encryption private key");
  if (!encryption_key) return std::unexpected(encryption_key.error());
  // Leftover bytes mean the entry is not what the encoder wrote, even though each field was read
  // without error.
  if (!reader.empty()) return fail(ErrorKind::Malformed, "stored key package has trailing bytes");
  return KeyPackageBundle{std::move(*key_package), std::move(*init_key), std::move(*encryption_key)};
}

Status put_key_package(Storage& storage, const SuiteProvider& suite, const KeyPackageBundle& bundle) {
  // The reference is computed with the given suite, while get_key_package takes the suite from the
  // stored package. A mismatch could file the bundle under a reference that the later check does
  // not arrive at.
  if (bundle.key_package.cipher_suite != suite.suite()) {
    return fail(ErrorKind::Misuse, "key package is of another cipher suite than " + std::string(suite.name()));
  }
  auto ref = ref_of(bundle.key_package, suite);
  if (!ref) return std::unexpected(ref.error());
  auto value = encode_key_package_bundle(bundle);
  if (!value) return std::unexpected(value.error());
  storage.put(key_package_storage_key(*ref), std::move(*value));
  return {};
}

// An absent entry is a success holding an empty optional; an error means that an entry exists but
// cannot be used.
Result<std::optional<KeyPackageBundle>> get_key_package(const Storage& storage, ByteView ref) {
  const SecretBytes* value = storage.get(key_package_storage_key(ref));
  if (value == nullptr) return std::optional<KeyPackageBundle>();
  auto bundle = decode_key_package_bundle(value->view());
  if (!bundle) return std::unexpected(bundle.error());
  // The entry must be the key package its key names: a swapped or altered entry is refused rather
  // than used to open a Welcome meant for another key package.
  auto suite = SuiteProvider::of(bundle->key_package.cipher_suite);
  if (!suite) return fail(ErrorKind::Malformed, "stored key package: " + suite.error().message());
  auto actual = ref_of(bundle->key_package, *suite);
  if (!actual) return std::unexpected(actual.error());
  // Given both ends of each range, std::equal also compares lengths, so a reference that is only a
  // prefix of the other does not match.
  if (!std::equal(actual->begin(), actual->end(), ref.begin(), ref.end())) {
    return fail(ErrorKind::Malformed, "stored key package does not match its reference");
  }
  return std::optional<KeyPackageBundle>(std::move(*bundle));
}

// Works from the reference without decoding, so an entry that get_key_package refuses can still be
// removed.
bool remove_key_package(Storage& storage, ByteView ref) { return storage.remove(key_package_storage_key(ref)); }

}  // namespace corvane::mls
