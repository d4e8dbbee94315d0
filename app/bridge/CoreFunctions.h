#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/bridge/CoreFunctionRecords.h"
#include "app/bridge/HostInterfaces.h"

// The core's stateless key, linking, recovery-key, record and notification functions. They keep
// no state and take no lock, so any thread may call them; each runs the core on the calling thread.
// Those that can fail throw CoreError with the reason of the failure underneath; the others never
// throw a declared error. A value too large to cross throws ValueTooLargeError before the call, and
// an unexpected failure inside the core BoundaryError (corePanic) for the throwing ones; for the
// others it stops the application, as for every operation without a declared error.
namespace corvane::app::bridge {

// ---- Sealing, derivation, randomness ----

// Opens a 12-byte nonce followed by AES-GCM ciphertext and tag, with associated data `aad`.
[[nodiscard]] Bytes aeadOpen(const Bytes& key, const Bytes& aad, const Bytes& sealed);
// Seals under a fresh random nonce: the nonce, then ciphertext and tag.
[[nodiscard]] Bytes aeadSeal(const Bytes& key, const Bytes& aad, const Bytes& plaintext);
// HKDF-SHA256 with SHA-256 of the label's UTF-8 bytes as the salt: `len` bytes (at most 8,160).
[[nodiscard]] Bytes deriveKey(const std::string& label, const Bytes& ikm, const Bytes& info, std::uint32_t len);
// `n` bytes from the system's random source.
[[nodiscard]] Bytes randomBytes(std::uint32_t n);
// A new X-Wing key pair, for link keys and the organisation recovery key.
[[nodiscard]] KeyPair newKeyPair();
// True exactly when the key is 32 bytes long (an X25519 key); the key is not parsed.
[[nodiscard]] bool isClassicKey(const Bytes& publicKey);
// The fingerprint text of a public key: 32 hex digits in 8 groups of 4.
[[nodiscard]] std::string keyFingerprint(const Bytes& publicKey);

// ---- Records and key material ----

// One record's payload, decrypted with an epoch key and checked against the sender's key; with
// allowV1 the older v1 form is accepted too.
[[nodiscard]] Bytes decryptRecord(const Bytes& key, const Bytes& senderKey, const std::string& room,
                                  std::uint64_t epoch, const std::string& sender, const std::string& msgId,
                                  const Bytes& record, bool allowV1);
// Absent when the bytes are not key material.
[[nodiscard]] std::optional<KeyMaterial> decodeKeyMaterial(const Bytes& bytes);
// True when the material is v2, signed by the device with that public key, and bound to that
// commit of that room; false for anything else.
[[nodiscard]] bool verifyKeyMaterial(const Bytes& publicKey, const std::string& room, const Bytes& commit,
                                     const Bytes& material);
// The title and body of a push (its data as JSON), decrypted from what this device's store holds;
// absent when no preview can be made. The store is lent to the core for the call only.
[[nodiscard]] std::optional<NotificationPreview> notificationPreview(std::shared_ptr<NativeStore> store,
                                                                     const std::string& pushJson);

// ---- Device linking ----

[[nodiscard]] Bytes linkKeyHash(const Bytes& linkPublicKey);
// The text of a device-link QR code, format v2.
[[nodiscard]] std::string linkQr(const std::string& session, const Bytes& linkPublicKey);
// Absent when the text is not a device-link QR text.
[[nodiscard]] std::optional<LinkQr> parseLinkQr(const std::string& text);
[[nodiscard]] Bytes sealForLink(const Bytes& linkPublicKey, const std::string& session, const PersonalKey& key);
[[nodiscard]] PersonalKey openLink(std::span<const std::uint8_t> linkPrivateKey, const Bytes& linkPublicKey,
                                   const std::string& session, const Bytes& sealed);

// ---- Personal keys and the recovery key ----

[[nodiscard]] PersonalKey newPersonalKey(std::uint64_t version);
[[nodiscard]] Bytes encodePersonalKey(const PersonalKey& key);
[[nodiscard]] PersonalKey decodePersonalKey(const Bytes& bytes);
[[nodiscard]] NewRecoveryKey newRecoveryKey();
// The 16 bytes of a recovery-key text; absent when the text is not one.
[[nodiscard]] std::optional<secure::SecretBuffer> parseRecoveryKey(const std::string& text);
[[nodiscard]] Bytes lockWithRecovery(std::span<const std::uint8_t> recovery, const std::string& person,
                                     const PersonalKey& key);
[[nodiscard]] PersonalKey openWithRecovery(std::span<const std::uint8_t> recovery, const std::string& person,
                                           std::uint64_t version, const Bytes& locked);

// ---- Membership keys and organisation recovery ----
// A MembershipSecret argument needs a 32-byte signSeed: "a membership signing seed is 32 bytes".

[[nodiscard]] MembershipSecret newMembershipKey(std::uint64_t version);
[[nodiscard]] Bytes encodeMembership(const MembershipSecret& m);
[[nodiscard]] MembershipSecret decodeMembership(const Bytes& bytes);
// The Ed25519 public key of the membership's signing seed.
[[nodiscard]] Bytes membershipSigningKey(const MembershipSecret& m);
[[nodiscard]] Bytes lockMembership(const Bytes& personalPublicKey, const MembershipContext& context,
                                   const MembershipSecret& m);
[[nodiscard]] MembershipSecret openMembership(const PersonalKey& key, const MembershipContext& context,
                                              std::uint64_t version, const Bytes& locked);
[[nodiscard]] Bytes lockMembershipToOrg(const Bytes& orgPublicKey, std::uint64_t orgVersion,
                                        const MembershipContext& context, const MembershipSecret& m);
[[nodiscard]] MembershipSecret openMembershipWithOrg(std::span<const std::uint8_t> orgPrivateKey,
                                                     const Bytes& orgPublicKey, std::uint64_t orgVersion,
                                                     const MembershipContext& context, std::uint64_t version,
                                                     const Bytes& locked);
// The organisation recovery private key sealed to an admin's public key.
[[nodiscard]] Bytes grantOrgRecovery(const Bytes& adminPublicKey, const GrantContext& context,
                                     std::span<const std::uint8_t> orgPrivateKey);
[[nodiscard]] secure::SecretBuffer openOrgRecoveryGrant(const MembershipSecret& m, const GrantContext& context,
                                                        const Bytes& sealed);

}  // namespace corvane::app::bridge
