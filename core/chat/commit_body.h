#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "json/value.h"

// The JSON object a device posts with a commit: everything the other members need to follow it.
namespace corvane::chat {

// One room key sealed to a member's membership key.
struct SealedRoomKey {
  std::string user;              // the member the key is sealed to
  std::uint64_t version = 0;     // that member's membership key version
  std::uint64_t generation = 0;  // the room key's generation
  crypto::Bytes sealed;
};

// The parts of a prepared commit that its body carries.
struct CommitBodyParts {
  crypto::Bytes commit;                      // the MLS commit message
  crypto::Bytes group_info;                  // the GroupInfo after the commit
  std::optional<crypto::Bytes> group_info0;  // only for the first commit of a room this device created
  std::optional<crypto::Bytes> welcome;      // only when the commit adds devices
  std::vector<crypto::Bytes> key_records;    // in the commit output's order
  std::vector<SealedRoomKey> envelopes;      // in the commit output's order
};

// The commit body as a generic object: "commit", "groupInfo", "keyRecords" and "envelopes"
// always (the lists possibly empty), "groupInfo0" and "welcome" only when present; bytes as
// base64url. Written out, its keys come in byte order: commit, envelopes, groupInfo, groupInfo0,
// keyRecords, welcome.
json::Value commit_body_json(const CommitBodyParts& body);

// Appends the envelope object {"generation","sealed","user","version"} of `envelope` to `list`;
// the same objects are posted when members are given room keys they lack.
void envelope_json_value(const SealedRoomKey& envelope, json::Value::Array& list);

}  // namespace corvane::chat
