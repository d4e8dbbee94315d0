#pragma once

#include <optional>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/schedule/suite.h"
#include "mls/storage.h"

// This client's unused key packages and their private keys, held in a Storage under their
// KeyPackageRef until a Welcome uses one (Group::join_welcome removes it then).
namespace corvane::mls {

// The storage key of the key package whose KeyPackageRef is `ref`: "key_package/" then the ref's
// bytes. Group state lives under another prefix, so both can share one Storage.
Bytes key_package_storage_key(ByteView ref);

// The bundle's stored form: a version byte (1), the encoded KeyPackage, then the private init key
// and the private encryption key, each as opaque<V>. A function of the bundle alone.
Result<SecretBytes> encode_key_package_bundle(const KeyPackageBundle& bundle);
// Reads the stored form back. Fails, naming what is wrong, for another version, bytes that do not
// decode, bytes left over, or an empty private key.
Result<KeyPackageBundle> decode_key_package_bundle(ByteView bytes);

// Keeps `bundle` under its KeyPackageRef (computed with `suite`, which must be the key package's),
// replacing an entry of the same ref. Fails, storing nothing, for a key package of another suite.
Status put_key_package(Storage& storage, const SuiteProvider& suite, const KeyPackageBundle& bundle);

// The bundle kept under `ref`; none when there is no such entry. Fails for an entry that does not
// decode or whose key package has another ref.
Result<std::optional<KeyPackageBundle>> get_key_package(const Storage& storage, ByteView ref);

// Forgets the bundle under `ref`; whether there was one.
bool remove_key_package(Storage& storage, ByteView ref);

}  // namespace corvane::mls
