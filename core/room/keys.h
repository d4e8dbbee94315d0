#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/secret_bytes.h"
#include "groupbase/suite.h"
#include "room/numbers.h"

namespace corvane::room {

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
  // The room keys held, by generation; a generation can gather several distinct keys.
  std::map<Generation, std::vector<crypto::SecretBytes>> archives;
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
