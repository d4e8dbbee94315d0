#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/bridge/SessionRecords.h"
#include "app/secure/SecretBuffer.h"

// The records that the core's stateless key functions take and give, as the application holds
// them, each listing its fields in encoding order as fields(self). Private keys, seeds and recovery
// keys are held in SecretBuffer, wiped when released; a byte vector read for one is taken over, not copied.
namespace corvane::app::bridge {

// What a key-material record says about itself (the key it carries is not returned): kind is
// "epoch" or "archive"; committer is the committing device, present on v2 material.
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
  secure::SecretBuffer privateKey;
  Bytes publicKey;

  friend bool operator==(const KeyPair&, const KeyPair&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.privateKey, self.publicKey);
  }
};

// What a device-link QR text carries: the link session and the 32-byte hash of the new device's
// link public key.
struct LinkQr {
  std::string session;
  Bytes keyHash;

  friend bool operator==(const LinkQr&, const LinkQr&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.keyHash);
  }
};

// Whose membership key is locked or opened; bound into the sealing.
struct MembershipContext {
  std::string product;
  std::string org;
  std::string user;

  friend bool operator==(const MembershipContext&, const MembershipContext&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.user);
  }
};

// Which organisation recovery key, of which version, is granted to which admin.
struct GrantContext {
  std::string product;
  std::string org;
  std::uint64_t orgVersion = 0;
  std::string admin;

  friend bool operator==(const GrantContext&, const GrantContext&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.orgVersion, self.admin);
  }
};

// A membership key of one version: an X-Wing key pair and a 32-byte Ed25519 signing seed.
struct MembershipSecret {
  std::uint64_t version = 0;
  Bytes publicKey;
  secure::SecretBuffer privateKey;
  secure::SecretBuffer signSeed;

  friend bool operator==(const MembershipSecret&, const MembershipSecret&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.publicKey, self.privateKey, self.signSeed);
  }
};

// A new recovery key: its 16 bytes and the text the person writes down.
struct NewRecoveryKey {
  secure::SecretBuffer bytes;
  std::string code;

  friend bool operator==(const NewRecoveryKey&, const NewRecoveryKey&) = default;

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

// The person's personal key of one version (X-Wing).
struct PersonalKey {
  std::uint64_t version = 0;
  Bytes publicKey;
  secure::SecretBuffer privateKey;

  friend bool operator==(const PersonalKey&, const PersonalKey&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.version, self.publicKey, self.privateKey);
  }
};

}  // namespace corvane::app::bridge
