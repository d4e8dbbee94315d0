#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "groupbase/locked_storage.h"
#include "groupbase/suite.h"
#include "room/device.h"
#include "room/error.h"

namespace corvane::room {

// This device's unused key packages (RFC 9420 section 10) and their private keys, in an MLS
// storage of their own that no room shares. A Welcome made for one of them is opened against this
// store, which then forgets it. The caller saves the store after every change, or the private keys
// are lost with the process.
class KeyPackages {
 public:
  // An empty store.
  static KeyPackages create();
  // The store that save() wrote: "saved state" for a packed stream that does not unpack, "key
  // packages" for JSON that is not an array of string pairs, "state" for a pair that is not
  // base64. Plain JSON without the packing magic is read as it is.
  static Result<KeyPackages> load(crypto::ByteView state);
  // The packed JSON array of the storage's entries, [["key","value"],...] in base64, sorted.
  [[nodiscard]] crypto::SecretBytes save() const;

  // Makes a key package for `device` on `suite`, keeps its private keys, and returns it as an
  // encoded MLSMessage, ready to upload. Its lifetime runs from an hour before `now` (Unix
  // seconds) to 84 days after; it lists the MLS layer's default capabilities and no extensions.
  // Fails with "bad key" for a device seed that is not 32 bytes and an MLS error when the package
  // cannot be built or kept.
  Result<crypto::Bytes> generate(const Device& device, groupbase::Suite suite, uint64_t now);

  // How many key packages the store keeps.
  [[nodiscard]] size_t count() const;
  // Forgets every key package whose lifetime ended before `now` (Unix seconds), and any entry that
  // does not read as one: no Welcome can use them any more. How many went.
  size_t drop_expired(uint64_t now);

  [[nodiscard]] groupbase::LockedStorage& storage() noexcept { return *storage_; }
  [[nodiscard]] const groupbase::LockedStorage& storage() const noexcept { return *storage_; }

 private:
  explicit KeyPackages(std::unique_ptr<groupbase::LockedStorage> storage) : storage_(std::move(storage)) {}

  std::unique_ptr<groupbase::LockedStorage> storage_;
};

}  // namespace corvane::room
