#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "mls/types.h"
#include "room/envelope.h"

// What this device's commits take and give, and the room's roster as the caller sees it.
namespace corvane::room {

// A device that a commit brought in or took out. For an added device, `admitted` says whether the
// caller's admission test passed (this device's own commits always admit); a removed device is
// always admitted.
struct DeviceChange {
  std::string device;
  std::string user;
  bool added = false;
  bool admitted = true;

  friend bool operator==(const DeviceChange&, const DeviceChange&) = default;
};

// One member device in the room's tree, as its validated certificate names it.
struct Leaf {
  mls::LeafIndex leaf;
  std::string device;
  std::string user;
  std::string kind;  // "user" or "bot"
  crypto::Bytes signature_key;

  friend bool operator==(const Leaf&, const Leaf&) = default;
};

// A device a commit would bring in, for the caller to admit or keep out.
struct Candidate {
  std::string device;
  std::string user;
  std::string kind;
  crypto::Bytes signature_key;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct CommitRequest {
  std::vector<crypto::Bytes> adds;            // MLSMessages carrying KeyPackages
  std::vector<mls::LeafIndex> remove_leaves;  // leaves of the tree
  bool rotate = false;                        // make a new room key even if none is due
  int64_t now = 0;                            // Unix ms: added certificates must still be valid then
  std::vector<std::string> keep_out;          // device ids the caller does not admit
};

// What to post for a commit.
struct CommitOutput {
  crypto::Bytes commit;                  // MLSMessage, a PublicMessage
  crypto::Bytes group_info;              // MLSMessage of the new epoch's GroupInfo, without the tree
  std::optional<crypto::Bytes> welcome;  // MLSMessage, when the commit adds members
  std::vector<crypto::Bytes> key_records;
  std::vector<Envelope> envelopes;
  std::vector<DeviceChange> changes;
};

}  // namespace corvane::room
