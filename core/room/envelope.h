#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "room/error.h"

// Room-key envelopes: a room key sealed with HPKE (base mode, single-shot) to one person's
// membership key, which every device of that person can open.
//
//   info             "corvane-chat room key envelope v1"
//   associated data  frame(room, generation, user, membership key version)
//   sealed           hpke_seal's frame(encapsulated key, ciphertext)
//
// The membership key's length chooses the HPKE suite: 32 bytes X25519, 1,216 bytes X-Wing.
namespace corvane::room {

inline constexpr std::string_view kEnvelopeInfo = "corvane-chat room key envelope v1";

// One room key for one person's membership key of one version.
struct Envelope {
  std::string user;
  uint64_t version = 0;
  uint64_t generation = 0;
  crypto::Bytes sealed;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// A member's current membership key.
struct Member {
  std::string user;
  uint64_t version = 0;
  crypto::Bytes public_key;
};

// One of this person's membership key pairs.
struct MembershipPair {
  uint64_t version = 0;
  crypto::SecretBytes private_key;
  crypto::Bytes public_key;
};

// Where an envelope belongs; both sides rebuild it.
struct EnvelopeContext {
  std::string_view room;
  std::string_view user;
  uint64_t generation = 0;
  uint64_t version = 0;  // the membership key's version
};

// The members by user id, in ascending user order; of two entries for one user the later wins.
std::map<std::string, Member, std::less<>> members_by_user(std::span<const Member> members);

// The members whose user has a device in the group (`roster_users`, taken from certificates the
// authority vouches for): room keys go to nobody else, whoever the service lists.
std::vector<Member> members_in_roster(std::span<const Member> members,
                                      const std::set<std::string, std::less<>>& roster_users);

// The room key sealed to the membership public key; "bad key" for a key that is neither 32 nor
// 1,216 bytes, or the HPKE failure.
Result<crypto::Bytes> seal_envelope(crypto::ByteView public_key, const EnvelopeContext& context,
                                    crypto::ByteView room_key);
// The room key; "bad key", "malformed seal" or "decryption failed" when it does not open.
Result<crypto::SecretBytes> open_envelope(crypto::ByteView private_key, crypto::ByteView public_key,
                                          const EnvelopeContext& context, crypto::ByteView sealed);

}  // namespace corvane::room
