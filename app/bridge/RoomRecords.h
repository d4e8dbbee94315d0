#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/secure/SecretBuffer.h"

// The values that the core's room and key-package objects take and give, as the application holds
// them; each lists its fields in encoding order as fields(self) (RecordFields.h). Seeds, private keys
// and held keys are in SecretBuffer, wiped when released.
namespace corvane::app::bridge {

// The service's certificate authority for one product and organisation.
struct Authority {
  std::string product;
  std::string org;
  Bytes certPublicKey;

  friend bool operator==(const Authority&, const Authority&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.certPublicKey);
  }
};

// This device: its ids, its Ed25519 seed (32 bytes) and its signed certificate.
struct DeviceKeys {
  std::string user;
  std::string device;
  secure::SecretBuffer seed;
  Bytes certificate;

  friend bool operator==(const DeviceKeys&, const DeviceKeys&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.device, self.seed, self.certificate);
  }
};

// A device that a commit would bring in.
struct Candidate {
  std::string device;
  std::string user;
  std::string kind;
  Bytes signatureKey;

  friend bool operator==(const Candidate&, const Candidate&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.device, self.user, self.kind, self.signatureKey);
  }
};

// What a commit is to do: key packages to add, leaves to remove, whether it rotates keys, the time
// (Unix ms) and the devices the caller does not admit.
struct CommitRequest {
  std::vector<Bytes> adds;
  std::vector<std::uint32_t> removeLeaves;
  bool rotate = false;
  std::int64_t now = 0;
  std::vector<std::string> keepOut;

  friend bool operator==(const CommitRequest&, const CommitRequest&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.adds, self.removeLeaves, self.rotate, self.now, self.keepOut);
  }
};

// A room key of one generation sealed to one person's membership key of one version.
struct Envelope {
  std::string user;
  std::uint64_t version = 0;
  std::uint64_t generation = 0;
  Bytes sealed;

  friend bool operator==(const Envelope&, const Envelope&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.version, self.generation, self.sealed);
  }
};

// A device that a commit added (added true) or removed.
struct DeviceChange {
  std::string device;
  std::string user;
  bool added = false;
  bool admitted = false;

  friend bool operator==(const DeviceChange&, const DeviceChange&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.device, self.user, self.added, self.admitted);
  }
};

// What to post to the service for a commit.
struct CommitOutput {
  Bytes commit;
  Bytes groupInfo;
  std::optional<Bytes> welcome;
  std::vector<Bytes> keyRecords;
  std::vector<Envelope> envelopes;
  std::vector<DeviceChange> changes;

  friend bool operator==(const CommitOutput&, const CommitOutput&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.commit, self.groupInfo, self.welcome, self.keyRecords, self.envelopes, self.changes);
  }
};

// Who committed key material, and over which commit.
struct Committer {
  Bytes commit;
  std::string device;
  Bytes signatureKey;

  friend bool operator==(const Committer&, const Committer&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.commit, self.device, self.signatureKey);
  }
};

// An encrypted record and the room epoch it belongs to.
struct Encrypted {
  std::uint64_t epoch = 0;
  Bytes record;

  friend bool operator==(const Encrypted&, const Encrypted&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.epoch, self.record);
  }
};

// One member device in the room's tree; kind is "user" or "bot".
struct Leaf {
  std::uint32_t leaf = 0;
  std::string device;
  std::string user;
  std::string kind;
  Bytes signatureKey;

  friend bool operator==(const Leaf&, const Leaf&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf, self.device, self.user, self.kind, self.signatureKey);
  }
};

// A member's current membership key, to seal room keys to.
struct Member {
  std::string user;
  std::uint64_t version = 0;
  Bytes publicKey;

  friend bool operator==(const Member&, const Member&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.version, self.publicKey);
  }
};

// One of this person's membership key pairs, to open envelopes with.
struct MembershipPair {
  std::uint64_t version = 0;
  secure::SecretBuffer privateKey;
  Bytes publicKey;

  friend bool operator==(const MembershipPair&, const MembershipPair&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.privateKey, self.publicKey);
  }
};

// A held key to import: a room key by generation, or an epoch key by epoch.
struct NumberedKey {
  std::uint64_t number = 0;
  secure::SecretBuffer key;

  friend bool operator==(const NumberedKey&, const NumberedKey&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.number, self.key);
  }
};

}  // namespace corvane::app::bridge
