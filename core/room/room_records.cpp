// The room's records: sealing and opening under the epoch keys it holds.
#include <optional>
#include <utility>
#include <vector>

#include "room/record.h"
#include "room/room.h"

namespace corvane::room {

// Seals under the key of the room's current epoch and returns that epoch's number with the record,
// since decrypt needs it to look up the key.
Result<Encrypted> Room::encrypt(std::string_view msg_id, crypto::ByteView payload) const {
  if (!group_) return std::unexpected(Error::composed(std::string(kNotInRoomYetText)));
  const auto epoch_number = epoch();
  if (!epoch_number) return std::unexpected(epoch_number.error());
  // The Result was checked just above; the optional inside it is dereferenced on the strength of
  // the group_ check.
  const RoomEpoch current = **epoch_number;
  const crypto::SecretBytes* key = keys_.epoch_key(current);
  if (key == nullptr) return std::unexpected(Error::text(kNoEpochKeyText));
  const RecordContext context{room_, device_.device, std::string(msg_id), current.value};
  auto record = encrypt_record(key->view(), signer_, context, payload);
  if (!record) return std::unexpected(std::move(record.error()));
  return Encrypted{current, std::move(*record)};
}

Result<std::optional<crypto::SecretBytes>> Room::decrypt(RoomEpoch epoch, std::string_view sender,
                                                         std::string_view msg_id, crypto::ByteView record,
                                                         crypto::ByteView sender_key, bool allow_v1) const {
  const std::vector<const crypto::SecretBytes*> keys = keys_.epoch_keys(epoch);
  // Holding no key for the epoch is a success with an empty value, so a caller can tell it from a
  // record that failed to open.
  if (keys.empty()) return std::optional<crypto::SecretBytes>();
  const RecordContext context{room_, std::string(sender), std::string(msg_id), epoch.value};
  // Two keys only while the epoch's suite is not known: the record opens under the right one.
  std::optional<Error> failure;
  for (const crypto::SecretBytes* key : keys) {
    auto payload = decrypt_record(key->view(), sender_key, context, record, allow_v1);
    if (payload) return std::optional<crypto::SecretBytes>(std::move(*payload));
    // When two keys both fail, the first key's error is the one reported.
    if (!failure) failure = std::move(payload.error());
  }
  // Always set here: keys is not empty, and each pass either returned or left a failure.
  return std::unexpected(std::move(*failure));
}

std::optional<crypto::SecretBytes> Room::epoch_key(RoomEpoch epoch) const {
  const crypto::SecretBytes* key = keys_.epoch_key(epoch);
  if (key == nullptr) return std::nullopt;
  // The pointer belongs to keys_, so the caller gets its own copy.
  return key->clone();
}

}  // namespace corvane::room
