/*
 * Carries typed arguments to the core's exported functions and typed results back. The helpers
 * text, bytes and record turn values into EncodedArgument locals, and the lambda given to throwing
 * or total lowers them in the call itself, so an argument refused as too large throws while none
 * is lowered yet. throwing serves the exports with a declared error, whose failures a caller can
 * catch; total serves those without one, where a failure or an unreadable reply ends the
 * application. The choice between the two must match what the export declares.
 */
#include "app/bridge/CoreFunctions.h"

#include <utility>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreError.h"
#include "app/bridge/CoreFunctionCodec.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/RecordCodec.h"

// Every function is the same wrapper: encode each argument first (an oversized one is refused
// before anything reaches the core), call the export through callCore with CoreError as the
// declared error where the function has one, then lift the result from the buffer in place.
namespace corvane::app::bridge {
namespace {

// Text has its own encoding, EncodedArgument::string, so a string must not be sent through
// bytes(), which adds a count.
EncodedArgument text(std::string_view value) { return EncodedArgument::string(value); }

// A byte string keeps its count even when passed directly.
EncodedArgument bytes(std::span<const std::uint8_t> value) {
  // The count is written for an empty value too, as 0. Taking a span lets private keys come
  // through here without first being copied into a Bytes.
  ValueWriter writer;
  writer.writeBytes(value);
  return EncodedArgument::value(writer.take());
}

// Encodes by the record's field list, so the order in fields(self) is part of the interface with
// the core: a PersonalKey goes out as version, publicKey, privateKey.
template <class Record>
EncodedArgument record(const Record& value) {
  return EncodedArgument::value(encode(value));
}

// A free function around the reader's member, because throwing takes its reader as a template
// argument and liftBuffer takes one to call.
Bytes readBytes(ValueReader& reader) { return reader.readBytes(); }
// A secret's bytes go straight into wiping memory (the vector read is taken over, not copied).
secure::SecretBuffer readSecret(ValueReader& reader) { return reader.readBytes(); }

// A function that declares CoreError: its failures are thrown, a malformed result is BoundaryError.
template <auto Read, class Call>
auto throwing(Call call) {
  // callCore is evaluated first, as an argument, so a failed call throws before any result is
  // read. Read also settles the result type: throwing<readKeyPair> gives a KeyPair.
  return liftBuffer(callCore(liftCoreError, std::move(call)), Read);
}

// A function without a declared error: any failure, a malformed result included, stops the
// application.
template <class Call, class Lift>
auto total(Call call, Lift lift) {
  // The call stands outside the try, so the handler below covers only the lifting. The nullptr
  // tells callCore that no error is declared, and it deals with a failed call itself.
  auto result = callCore(nullptr, std::move(call));
  try {
    return lift(result);
  } catch (const BoundaryError& error) {
    // Nothing is returned after this, so total relies on stopOnBoundaryError not coming back.
    detail::stopOnBoundaryError(error);
  }
}

// Makes a reader of an optional value out of a reader of the value: optionalOf<readLinkQr> reads
// an optional LinkQr. Absence is an ordinary answer here, unlike a malformed result, which raises
// BoundaryError.
template <auto Read>
auto optionalOf(ValueReader& reader) {
  return reader.readOptional(Read);
}

}  // namespace

// ---- Sealing, derivation, randomness ----

Bytes aeadOpen(const Bytes& key, const Bytes& aad, const Bytes& sealed) {
  // The arguments are named locals because the lambda captures them by reference and lowers them
  // during the call. They are encoded left to right, so the first oversized one is the one
  // reported. All have the same type, so the compiler does not notice two of them swapped.
  const auto k = bytes(key), a = bytes(aad), s = bytes(sealed);
  return throwing<readBytes>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_aead_open(k.lower(), a.lower(), s.lower(), status); });
}

Bytes aeadSeal(const Bytes& key, const Bytes& aad, const Bytes& plaintext) {
  const auto k = bytes(key), a = bytes(aad), p = bytes(plaintext);
  return throwing<readBytes>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_aead_seal(k.lower(), a.lower(), p.lower(), status); });
}

Bytes deriveKey(const std::string& label, const Bytes& ikm, const Bytes& info, std::uint32_t len) {
  // Only the label is text; ikm and info are counted bytes. len goes to the core as it stands. Its
  // limit is HKDF's own, 255 blocks of the 32-byte SHA-256 output: 255 × 32 = 8,160.
  const auto l = text(label), k = bytes(ikm), i = bytes(info);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_derive_key(l.lower(), k.lower(), i.lower(), len, status);
  });
}

Bytes randomBytes(std::uint32_t n) {
  // No argument is encoded here that could be refused for its size, so the count is checked by
  // hand. Without this an excessive n would reach the core under total, where a failure stops the
  // application instead of throwing ValueTooLargeError.
  checkBoundaryCount(ValueTooLargeError::Subject::bytes, n);
  return total([n](CallStatus* status) { return corvane_chat_ffi_fn_func_random_bytes(n, status); },
               [](CoreBuffer result) { return liftBuffer(result, readBytes); });
}

KeyPair newKeyPair() {
  // The pair is read private key first, the reverse of PersonalKey and MembershipSecret, which put
  // the public key before it.
  return throwing<readKeyPair>([](CallStatus* status) { return corvane_chat_ffi_fn_func_new_key_pair(status); });
}

bool isClassicKey(const Bytes& publicKey) {
  const auto k = bytes(publicKey);
  // A bool comes back as an 8-bit integer: 0 is false and anything else is true, so a 32-byte key
  // yields a nonzero result.
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_is_classic_key(k.lower(), status); },
               [](std::int8_t result) { return result != 0; });
}

std::string keyFingerprint(const Bytes& publicKey) {
  const auto k = bytes(publicKey);
  // A text result goes to liftString directly, whereas records and byte strings need liftBuffer
  // with a reader.
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_key_fingerprint(k.lower(), status); },
               liftString);
}

// ---- Records and key material ----

Bytes decryptRecord(const Bytes& key, const Bytes& senderKey, const std::string& room, std::uint64_t epoch,
                    const std::string& sender, const std::string& msgId, const Bytes& record, bool allowV1) {
  // The parameter named record hides the helper record() inside this function; the encrypted
  // record is plain bytes and goes through bytes().
  const auto k = bytes(key), sk = bytes(senderKey), r = text(room), s = text(sender), m = text(msgId),
             rec = bytes(record);
  return throwing<readBytes>([&](CallStatus* status) {
    // The epoch crosses as a plain integer and the flag as 1 or 0, so neither needs an encoded
    // local.
    return corvane_chat_ffi_fn_func_decrypt_record(k.lower(), sk.lower(), r.lower(), epoch, s.lower(), m.lower(),
                                                   rec.lower(), allowV1 ? 1 : 0, status);
  });
}

// The parameter is not called bytes, as in the header, because that name would hide the helper
// bytes() called just below. parseLinkQr, parseRecoveryKey, decodePersonalKey and decodeMembership
// differ from the header for the same reason.
std::optional<KeyMaterial> decodeKeyMaterial(const Bytes& bytesIn) {
  const auto b = bytes(bytesIn);
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_decode_key_material(b.lower(), status); },
               [](CoreBuffer result) { return liftBuffer(result, optionalOf<readKeyMaterial>); });
}

// A failed verification is the result false, not an exception, and does not say which condition
// failed. An oversized argument still throws ValueTooLargeError, so false always comes from the
// core.
bool verifyKeyMaterial(const Bytes& publicKey, const std::string& room, const Bytes& commit, const Bytes& material) {
  const auto k = bytes(publicKey), r = text(room), c = bytes(commit), m = bytes(material);
  return total(
      [&](CallStatus* status) {
        return corvane_chat_ffi_fn_func_verify_key_material(k.lower(), r.lower(), c.lower(), m.lower(), status);
      },
      [](std::int8_t result) { return result != 0; });
}

std::optional<NotificationPreview> notificationPreview(std::shared_ptr<NativeStore> store,
                                                       const std::string& pushJson) {
  // Encoded before the store is handed over: if pushJson is too large, this throws with no handle
  // yet in the map, where no call would follow to free it.
  const auto p = text(pushJson);
  // The store goes into its map only now, when nothing can stop the call; the core hands the
  // handle back through the store table's free entry before the call returns.
  const std::uint64_t handle = handOver(std::move(store));
  return total(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_notification_preview(handle, p.lower(), status); },
      [](CoreBuffer result) { return liftBuffer(result, optionalOf<readNotificationPreview>); });
}

// ---- Device linking ----

Bytes linkKeyHash(const Bytes& linkPublicKey) {
  const auto k = bytes(linkPublicKey);
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_link_key_hash(k.lower(), status); },
               [](CoreBuffer result) { return liftBuffer(result, readBytes); });
}

// Takes the whole public key, but parseLinkQr gives back only the session and the key's hash, so
// the key cannot be recovered from the text.
std::string linkQr(const std::string& session, const Bytes& linkPublicKey) {
  const auto s = text(session), k = bytes(linkPublicKey);
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_link_qr(s.lower(), k.lower(), status); },
               liftString);
}

std::optional<LinkQr> parseLinkQr(const std::string& qr) {
  const auto t = text(qr);
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_parse_link_qr(t.lower(), status); },
               [](CoreBuffer result) { return liftBuffer(result, optionalOf<readLinkQr>); });
}

Bytes sealForLink(const Bytes& linkPublicKey, const std::string& session, const PersonalKey& key) {
  // The whole personal key is sealed, its version and private key included, which is why openLink
  // can return a complete PersonalKey without being told a version.
  const auto k = bytes(linkPublicKey), s = text(session), p = record(key);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_seal_for_link(k.lower(), s.lower(), p.lower(), status);
  });
}

PersonalKey openLink(std::span<const std::uint8_t> linkPrivateKey, const Bytes& linkPublicKey,
                     const std::string& session, const Bytes& sealed) {
  // The private key arrives as a span, so the caller need not copy it into a Bytes; the opened
  // key's private part is read into a SecretBuffer.
  const auto priv = bytes(linkPrivateKey), pub = bytes(linkPublicKey), s = text(session), box = bytes(sealed);
  return throwing<readPersonalKey>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_open_link(priv.lower(), pub.lower(), s.lower(), box.lower(), status);
  });
}

// ---- Personal keys and the recovery key ----

PersonalKey newPersonalKey(std::uint64_t version) {
  // The version is the caller's choice; nothing here counts versions or checks that one is new.
  return throwing<readPersonalKey>(
      [version](CallStatus* status) { return corvane_chat_ffi_fn_func_new_personal_key(version, status); });
}

Bytes encodePersonalKey(const PersonalKey& key) {
  const auto k = record(key);
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_encode_personal_key(k.lower(), status); },
               [](CoreBuffer result) { return liftBuffer(result, readBytes); });
}

PersonalKey decodePersonalKey(const Bytes& stored) {
  const auto b = bytes(stored);
  // Stored bytes that the core rejects give a CoreError the caller can handle; a BoundaryError
  // means instead that the core's own reply could not be read.
  return throwing<readPersonalKey>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_decode_personal_key(b.lower(), status); });
}

NewRecoveryKey newRecoveryKey() {
  return total([](CallStatus* status) { return corvane_chat_ffi_fn_func_new_recovery_key(status); },
               [](CoreBuffer result) { return liftBuffer(result, readNewRecoveryKey); });
}

std::optional<secure::SecretBuffer> parseRecoveryKey(const std::string& code) {
  const auto t = text(code);
  // A mistyped code is an absent value rather than an error. When present, the bytes are read by
  // readSecret, so they are held in wiping memory inside the optional.
  return total([&](CallStatus* status) { return corvane_chat_ffi_fn_func_parse_recovery_key(t.lower(), status); },
               [](CoreBuffer result) { return liftBuffer(result, optionalOf<readSecret>); });
}

Bytes lockWithRecovery(std::span<const std::uint8_t> recovery, const std::string& person, const PersonalKey& key) {
  // No version is passed beside the key, since it is the first field of the encoded record.
  const auto r = bytes(recovery), p = text(person), k = record(key);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_lock_with_recovery(r.lower(), p.lower(), k.lower(), status);
  });
}

PersonalKey openWithRecovery(std::span<const std::uint8_t> recovery, const std::string& person, std::uint64_t version,
                             const Bytes& locked) {
  // The version inside the locked bytes cannot be read before opening, so the caller has to supply
  // it, and must therefore keep it along with them.
  const auto r = bytes(recovery), p = text(person), l = bytes(locked);
  return throwing<readPersonalKey>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_open_with_recovery(r.lower(), p.lower(), version, l.lower(), status);
  });
}

// ---- Membership keys and organisation recovery ----

MembershipSecret newMembershipKey(std::uint64_t version) {
  return throwing<readMembershipSecret>(
      [version](CallStatus* status) { return corvane_chat_ffi_fn_func_new_membership_key(version, status); });
}

Bytes encodeMembership(const MembershipSecret& m) {
  const auto s = record(m);
  // Declared with an error, unlike encodePersonalKey, because a membership can be unfit to encode:
  // a signSeed of 31 bytes, say, is refused with CoreError.
  return throwing<readBytes>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_encode_membership(s.lower(), status); });
}

MembershipSecret decodeMembership(const Bytes& stored) {
  const auto b = bytes(stored);
  return throwing<readMembershipSecret>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_decode_membership(b.lower(), status); });
}

Bytes membershipSigningKey(const MembershipSecret& m) {
  // The full record crosses, although the result depends on the signing seed.
  const auto s = record(m);
  return throwing<readBytes>(
      [&](CallStatus* status) { return corvane_chat_ffi_fn_func_membership_signing_key(s.lower(), status); });
}

Bytes lockMembership(const Bytes& personalPublicKey, const MembershipContext& context, const MembershipSecret& m) {
  // The context is bound into the sealing, so opening needs the same product, org and user: a key
  // locked for user "a" does not open with a context naming user "b".
  const auto k = bytes(personalPublicKey), c = record(context), s = record(m);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_lock_membership(k.lower(), c.lower(), s.lower(), status);
  });
}

MembershipSecret openMembership(const PersonalKey& key, const MembershipContext& context, std::uint64_t version,
                                const Bytes& locked) {
  // Two versions are in play: the personal key's own travels inside its record, while the version
  // parameter is passed separately as a plain integer.
  const auto k = record(key), c = record(context), l = bytes(locked);
  return throwing<readMembershipSecret>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_open_membership(k.lower(), c.lower(), version, l.lower(), status);
  });
}

Bytes lockMembershipToOrg(const Bytes& orgPublicKey, std::uint64_t orgVersion, const MembershipContext& context,
                          const MembershipSecret& m) {
  // orgVersion is passed on its own because MembershipContext has no field for it; GrantContext
  // does, so grantOrgRecovery takes no such parameter.
  const auto k = bytes(orgPublicKey), c = record(context), s = record(m);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_lock_membership_to_org(k.lower(), orgVersion, c.lower(), s.lower(), status);
  });
}

MembershipSecret openMembershipWithOrg(std::span<const std::uint8_t> orgPrivateKey, const Bytes& orgPublicKey,
                                       std::uint64_t orgVersion, const MembershipContext& context,
                                       std::uint64_t version, const Bytes& locked) {
  const auto priv = bytes(orgPrivateKey), pub = bytes(orgPublicKey), c = record(context), l = bytes(locked);
  return throwing<readMembershipSecret>([&](CallStatus* status) {
    // orgVersion and version are both 64-bit integers, so swapping them would compile; the
    // organisation key's version comes before the context and the other after it.
    return corvane_chat_ffi_fn_func_open_membership_with_org(priv.lower(), pub.lower(), orgVersion, c.lower(), version,
                                                             l.lower(), status);
  });
}

Bytes grantOrgRecovery(const Bytes& adminPublicKey, const GrantContext& context,
                       std::span<const std::uint8_t> orgPrivateKey) {
  const auto a = bytes(adminPublicKey), c = record(context), o = bytes(orgPrivateKey);
  return throwing<readBytes>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_grant_org_recovery(a.lower(), c.lower(), o.lower(), status);
  });
}

secure::SecretBuffer openOrgRecoveryGrant(const MembershipSecret& m, const GrantContext& context, const Bytes& sealed) {
  // The grant is opened with the admin's whole membership record, and the organisation's private
  // key is returned in a SecretBuffer.
  const auto s = record(m), c = record(context), box = bytes(sealed);
  return throwing<readSecret>([&](CallStatus* status) {
    return corvane_chat_ffi_fn_func_open_org_recovery_grant(s.lower(), c.lower(), box.lower(), status);
  });
}

}  // namespace corvane::app::bridge
