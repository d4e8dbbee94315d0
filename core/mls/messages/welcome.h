#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "crypto/secret_bytes.h"
#include "mls/codec/codec.h"
#include "mls/messages/hpke_ciphertext.h"
#include "mls/messages/proposals.h"
#include "mls/types.h"

namespace corvane::mls {

// opaque HashReference<V>;
// HashReference KeyPackageRef;
using KeyPackageRef = Bytes;

// struct {
//   opaque path_secret<V>;
// } PathSecret;
struct PathSecret {
  crypto::SecretBytes path_secret;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.path_secret);
  }
  void encode(Writer& writer) const;
  static Result<PathSecret> decode(Reader& reader);
  friend bool operator==(const PathSecret&, const PathSecret&) = default;
};

// struct {
//   opaque joiner_secret<V>;
//   optional<PathSecret> path_secret;
//   PreSharedKeyID psks<V>;
// } GroupSecrets;
//
// The plaintext of an EncryptedGroupSecrets: move-only, its secrets wiped on release.
struct GroupSecrets {
  crypto::SecretBytes joiner_secret;
  std::optional<PathSecret> path_secret;
  std::vector<PreSharedKeyId> psks;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.joiner_secret, self.path_secret, self.psks);
  }
  void encode(Writer& writer) const;
  static Result<GroupSecrets> decode(Reader& reader);
  friend bool operator==(const GroupSecrets&, const GroupSecrets&) = default;
};

// struct {
//   KeyPackageRef new_member;
//   HPKECiphertext encrypted_group_secrets;
// } EncryptedGroupSecrets;
struct EncryptedGroupSecrets {
  KeyPackageRef new_member;
  HpkeCiphertext encrypted_group_secrets;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.new_member, self.encrypted_group_secrets);
  }
  void encode(Writer& writer) const;
  static Result<EncryptedGroupSecrets> decode(Reader& reader);
  friend bool operator==(const EncryptedGroupSecrets&, const EncryptedGroupSecrets&) = default;
};

// struct {
//   CipherSuite cipher_suite;
//   EncryptedGroupSecrets secrets<V>;
//   opaque encrypted_group_info<V>;
// } Welcome;
struct Welcome {
  CipherSuite cipher_suite{};
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;

  // The entry addressed to `new_member`, or null.
  [[nodiscard]] const EncryptedGroupSecrets* find_secrets(ByteView new_member) const;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.cipher_suite, self.secrets, self.encrypted_group_info);
  }
  void encode(Writer& writer) const;
  static Result<Welcome> decode(Reader& reader);
  friend bool operator==(const Welcome&, const Welcome&) = default;
};

}  // namespace corvane::mls
