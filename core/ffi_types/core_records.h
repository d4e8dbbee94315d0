#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi_types/values.h"

// The records that the room and key-package objects and the stateless key functions take and
// give, and their one error. Secret fields are SecretBytes, so a record that goes out of scope
// leaves no copy of a private key, seed or plaintext behind.
namespace corvane::ffi_types {

// The error of the room and key-package objects and of the stateless functions: one case,
// Failed, whose reason is the display text of the failure underneath.
struct CoreError {
  std::string reason;

  // The display text: the reason alone.
  [[nodiscard]] const std::string& message() const noexcept { return reason; }
  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// A text that holds a secret (a recovery key written out); zeroed whenever it grows or is released.
using SecretText = std::basic_string<char, std::char_traits<char>, crypto::WipingAllocator<char>>;

// ---- Rooms and key packages ----

// This device: its ids, its Ed25519 seed (32 bytes; it never leaves the device) and its signed
// certificate in credential identity form.
struct DeviceKeys {
  std::string user;
  std::string device;
  crypto::SecretBytes seed;
  crypto::Bytes certificate;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.device, self.seed, self.certificate);
  }
};

// A device that a commit would bring in, for the caller to admit or keep out.
struct Candidate {
  std::string device;
  std::string user;
  std::string kind;
  crypto::Bytes signature_key;

  friend bool operator==(const Candidate&, const Candidate&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.device, self.user, self.kind, self.signature_key);
  }
};

// What a commit is to do.
struct CommitRequest {
  std::vector<crypto::Bytes> adds;  // KeyPackage MLSMessages
  std::vector<std::uint32_t> remove_leaves;
  bool rotate = false;
  std::int64_t now = 0;               // Unix ms
  std::vector<std::string> keep_out;  // device ids the caller does not admit

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.adds, self.remove_leaves, self.rotate, self.now, self.keep_out);
  }
};

// A room key of one generation sealed to one person's membership key of one version.
struct Envelope {
  std::string user;
  std::uint64_t version = 0;
  std::uint64_t generation = 0;
  crypto::Bytes sealed;

  friend bool operator==(const Envelope&, const Envelope&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.version, self.generation, self.sealed);
  }
};

// A device that a commit added or removed; an added one carries whether it was admitted.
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
  crypto::Bytes commit;
  crypto::Bytes group_info;
  std::optional<crypto::Bytes> welcome;
  std::vector<crypto::Bytes> key_records;
  std::vector<Envelope> envelopes;
  std::vector<DeviceChange> changes;

  friend bool operator==(const CommitOutput&, const CommitOutput&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.commit, self.group_info, self.welcome, self.key_records, self.envelopes, self.changes);
  }
};

// Who committed key material (v2), and over which commit.
struct Committer {
  crypto::Bytes commit;
  std::string device;
  crypto::Bytes signature_key;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.commit, self.device, self.signature_key);
  }
};

// An encrypted record and the room epoch it belongs to.
struct Encrypted {
  std::uint64_t epoch = 0;
  crypto::Bytes record;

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
  crypto::Bytes signature_key;

  friend bool operator==(const Leaf&, const Leaf&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf, self.device, self.user, self.kind, self.signature_key);
  }
};

// A member's current membership key, to seal room keys to.
struct Member {
  std::string user;
  std::uint64_t version = 0;
  crypto::Bytes public_key;

  friend bool operator==(const Member&, const Member&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.user, self.version, self.public_key);
  }
};

// One of this person's membership key pairs, to open envelopes with.
struct MembershipPair {
  std::uint64_t version = 0;
  crypto::SecretBytes private_key;
  crypto::Bytes public_key;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.private_key, self.public_key);
  }
};

// A held key to import: a room key by generation, or an epoch key by epoch.
struct NumberedKey {
  std::uint64_t number = 0;
  crypto::SecretBytes key;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.number, self.key);
  }
};

// ---- Stateless key functions ----

// What a key-material record says about itself; kind is "epoch" or "archive", committer is
// present on v2 material.
struct KeyMaterial {
  std::string kind;
  std::uint64_t generation = 0;
  std::uint64_t epoch = 0;
  std::optional<std::string> committer;

  friend bool operator==(const KeyMaterial&, const KeyMaterial&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.kind, self.generation, self.epoch, self.committer);
  }
};

// An HPKE key pair (X-Wing).
struct KeyPair {
  crypto::SecretBytes private_key;
  crypto::Bytes public_key;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.private_key, self.public_key);
  }
};

// What a device-link QR text carries.
struct LinkQr {
  std::string session;
  crypto::Bytes key_hash;  // 32 bytes

  friend bool operator==(const LinkQr&, const LinkQr&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.key_hash);
  }
};

// Whose membership key is locked or opened.
struct MembershipContext {
  std::string product;
  std::string org;
  std::string user;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.user);
  }
};

// Which organisation recovery key, of which version, is granted to which admin.
struct GrantContext {
  std::string product;
  std::string org;
  std::uint64_t org_version = 0;
  std::string admin;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.org_version, self.admin);
  }
};

// A membership key of one version: an X-Wing key pair and a 32-byte Ed25519 signing seed.
struct MembershipSecret {
  std::uint64_t version = 0;
  crypto::Bytes public_key;
  crypto::SecretBytes private_key;
  crypto::SecretBytes sign_seed;

  friend bool operator==(const MembershipSecret&, const MembershipSecret&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.public_key, self.private_key, self.sign_seed);
  }
};

// A new recovery key: its 16 bytes and the text the person writes down.
struct NewRecoveryKey {
  crypto::SecretBytes bytes;
  SecretText code;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.bytes, self.code);
  }
};

// A push notification's text, decrypted on the device.
struct NotificationPreview {
  std::string title;
  std::string body;

  friend bool operator==(const NotificationPreview&, const NotificationPreview&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.title, self.body);
  }
};

// The person's personal key of one version.
struct PersonalKey {
  std::uint64_t version = 0;
  crypto::Bytes public_key;
  crypto::SecretBytes private_key;

  friend bool operator==(const PersonalKey&, const PersonalKey&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.public_key, self.private_key);
  }
};

}  // namespace corvane::ffi_types
