#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/secret_bytes.h"
#include "groupbase/suite.h"
#include "room/numbers.h"

namespace corvane::room {

// The most room keys one generation gathers: its confirmed key and a few to read with. Anyone who
// knows a person's published membership key can seal keys to it, so a key beyond these that
// nothing confirms is not held.
inline constexpr size_t kMaxKeysPerGeneration = 4;
// The most room keys a saved room may carry. A busy room that commits every hour for ten years
// makes 87,600; the bound stands three times above that and refuses what a saved state could
// otherwise make a device hold.
inline constexpr size_t kMaxSavedRoomKeys = 262'144;
// Keys to read with are held only while the room holds fewer room keys than this, so that keys
// nothing confirmed can never make the room's saved state too large to load; confirmed keys are
// always held.
inline constexpr size_t kMaxReadingRoomKeys = kMaxSavedRoomKeys / 2;

// What a room keeps across groups and restarts, the keys it has learned and its settings, as a
// plain record: what save() writes and load() reads. A room holds it inside RoomKeys, which alone
// changes it and keeps its invariants; a record read from a saved state is unchecked until
// RoomKeys::from_saved takes it.
struct Keys {
  // The epoch key of each room epoch number learned (16 bytes on Classic, 32 on PostQuantum).
  // Keyed by room epoch numbers (epoch_base plus the MLS epoch), never by bare MLS epochs.
  std::map<RoomEpoch, crypto::SecretBytes> epochs;
  // A second key of an epoch, of the other suite's length than the one in `epochs`, held while the
  // epoch's suite is not known (a room without a group learning keys from history): one of the
  // two is a wrong one, and which cannot be told until a record opens. At most one key per length.
  // Saved among the epochs as "spare-{epoch}".
  std::map<RoomEpoch, crypto::SecretBytes> spare_epochs;
  // The room keys held, by generation; a generation can gather a few distinct keys (see
  // kMaxKeysPerGeneration), its confirmed one first.
  std::map<Generation, std::vector<crypto::SecretBytes>> archives;
  // The generations whose first room key is confirmed: one this device made in a commit the
  // service took, or one a checked commit showed to be the key the group's members use. Only a
  // confirmed key is carried into a commit; a key that only an envelope, an import or unchecked key
  // material brought is a key to read with. A state saved without it confirms none.
  std::set<Generation> confirmed;
  // The highest room-key generation held, and the highest one the room was told of; none before
  // the first (a saved state writes -1). Neither is ever lowered.
  std::optional<Generation> generation;
  std::optional<Generation> seen_generation;
  std::optional<std::string> history_mode;
  // Once true, history_mode and this flag no longer change.
  bool history_authenticated = false;
  // Unix milliseconds when the current epoch began.
  std::optional<int64_t> epoch_at;
  groupbase::Suite suite = groupbase::Suite::Classic;
  // The room epoch number of epoch 0 of the current group: room epochs go on rising across
  // successor groups and rejoins.
  RoomEpoch epoch_base;
};

}  // namespace corvane::room
