/*
 * Encrypts signed content into a private message and opens such messages again, in two layers: the
 * content under a ratchet key, and the sender data that says which ratchet key under a second one.
 * Sealing must do the content first, because the sender data key is derived from its ciphertext;
 * opening goes the other way, since the sender data names the leaf, generation and guard. The
 * caller's secret tree is the state both directions change, and each use moves a ratchet on or
 * removes a key from it.
 */
#include "mls/protection/private_message_protection.h"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/schedule/key_schedule.h"

namespace corvane::mls {
namespace {

// Proposals and commits share the handshake ratchet. Both directions choose the ratchet here, so
// sender and receiver look for a generation in the same sequence.
RatchetType ratchet_for(ContentType type) {
  return type == ContentType::Application ? RatchetType::Application : RatchetType::Handshake;
}

// The nonce from the ratchet with the reuse guard XORed into its first bytes, so that a sender
// that lost its ratchet state and reuses a generation still does not reuse a nonce.
SecretBytes guarded_nonce(const SecretBytes& nonce, const std::array<uint8_t, kReuseGuardSize>& guard) {
  // Works on a copy, leaving the ratchet's nonce untouched. XOR changes only the guarded prefix:
  // nonce bytes 0A 0B with guard bytes FF 00 become F5 0B. The receiver runs the same step on the
  // same inputs and arrives at the same nonce.
  SecretBytes out = nonce.clone();
  for (size_t i = 0; i < guard.size() && i < out.size(); ++i) out[i] ^= guard[i];
  return out;
}

// These fields travel in the clear but are bound to the ciphertext, so altering one of them makes
// decryption fail. The message must have them filled in before this is called.
Result<Bytes> content_aad(const PrivateMessage& message) {
  return encode_bytes(
      PrivateContentAad{message.group_id, message.epoch, message.content_type, message.authenticated_data});
}

// Unlike the content's additional data, this leaves out authenticated_data.
Result<Bytes> sender_data_aad(const PrivateMessage& message) {
  return encode_bytes(SenderDataAad{message.group_id, message.epoch, message.content_type});
}

// Runs on the outer message before any decryption, as the secrets at hand belong to one epoch and
// could not open a message of another.
Status check_message_epoch(const PrivateMessage& message, const GroupContext& context) {
  if (message.group_id != context.group_id) return fail(ErrorCode::WrongGroup, "message is for another group");
  if (message.epoch != context.epoch) {
    return fail(ErrorCode::WrongEpoch, "message is for epoch " + std::to_string(message.epoch.value) +
                                           ", not the current epoch " + std::to_string(context.epoch.value));
  }
  return {};
}

Result<SenderData> open_sender_data(const SuiteProvider& suite, const PrivateMessage& message,
                                    ByteView sender_data_secret) {
  auto aad = sender_data_aad(message);
  if (!aad) return std::unexpected(aad.error());
  // The ciphertext feeds the key derivation, so sender data moved onto a different message's
  // ciphertext will normally not decrypt.
  auto key = sender_data_key(suite.kdf(), sender_data_secret, message.ciphertext);
  if (!key) return std::unexpected(key.error());
  auto plain = suite.aead_open(key->key.view(), key->nonce.view(), *aad, message.encrypted_sender_data);
  if (!plain) return fail("sender data did not decrypt");
  auto sender = decode_bytes<SenderData>(plain->view());
  if (!sender) return fail_within("sender data is malformed: ", sender.error());
  return sender;
}

}  // namespace

Result<PrivateMessage> protect_private_message(const SuiteProvider& suite, AuthenticatedContent content,
                                               SecretTree& tree, ByteView sender_data_secret) {
  if (content.wire_format != WireFormat::PrivateMessage) {
    return fail(ErrorKind::Misuse, "content was signed for another wire format than a private message");
  }
  if (auto ok = check_sender_rules(content.wire_format, content.content); !ok) return std::unexpected(ok.error());
  const ContentType type = content.content.content_type();
  if (type == ContentType::Commit && (!content.auth.confirmation_tag || content.auth.confirmation_tag->empty()))
    return fail("commit has no confirmation tag");
  // The sender rules have just refused non-members for this wire format, so std::get finds a
  // MemberSender and cannot throw.
  const LeafIndex sender = std::get<MemberSender>(content.content.sender.value).leaf_index;

  PrivateMessage message;
  // From here on the content is taken apart by moves; the type and sender were read beforehand for
  // that reason.
  message.group_id = std::move(content.content.group_id);
  message.epoch = content.content.epoch;
  message.content_type = type;
  message.authenticated_data = std::move(content.content.authenticated_data);
  auto aad = content_aad(message);
  if (!aad) return std::unexpected(aad.error());
  const PrivateMessageContent plain{std::move(content.content.content), std::move(content.auth), 0};
  auto plaintext = encode_secret_bytes(plain);
  if (!plaintext) return std::unexpected(plaintext.error());

  // Taken after the checks and the plaintext encoding, so that content refused by them does not
  // use up a generation.
  auto key = tree.next_key(sender, ratchet_for(type));
  if (!key) return std::unexpected(key.error());
  SenderData sender_data{sender, key->generation, {}};
  // The guard must be filled before the nonce is built and before sender_data is encoded below,
  // since both have to hold the same random bytes.
  crypto::fill_random(sender_data.reuse_guard);
  const SecretBytes nonce = guarded_nonce(key->nonce, sender_data.reuse_guard);
  auto ciphertext = suite.aead_seal(key->key.view(), nonce.view(), *aad, plaintext->view());
  if (!ciphertext) return std::unexpected(ciphertext.error());
  message.ciphertext = std::move(*ciphertext);

  auto sender_aad = sender_data_aad(message);
  if (!sender_aad) return std::unexpected(sender_aad.error());
  auto sender_plain = encode_bytes(sender_data);
  if (!sender_plain) return std::unexpected(sender_plain.error());
  // Needs the final ciphertext in place; deriving this key any earlier would give the receiver a
  // different one.
  auto sender_key = sender_data_key(suite.kdf(), sender_data_secret, message.ciphertext);
  if (!sender_key) return std::unexpected(sender_key.error());
  auto sealed_sender = suite.aead_seal(sender_key->key.view(), sender_key->nonce.view(), *sender_aad, *sender_plain);
  if (!sealed_sender) return std::unexpected(sealed_sender.error());
  message.encrypted_sender_data = std::move(*sealed_sender);
  return message;
}

Result<VerifiedContent> unprotect_private_message(const SuiteProvider& suite, const PrivateMessage& message,
                                                  SecretTree& tree, ByteView sender_data_secret,
                                                  const GroupContext& context,
                                                  const SignatureKeyLookup& signature_key) {
  if (auto ok = check_message_epoch(message, context); !ok) return std::unexpected(ok.error());
  auto sender = open_sender_data(suite, message, sender_data_secret);
  if (!sender) return std::unexpected(sender.error());
  const RatchetType ratchet = ratchet_for(message.content_type);
  // Peek only: the key is consumed below once the message has proved to be genuine.
  auto key = tree.peek_key(sender->leaf_index, ratchet, sender->generation);
  if (!key) return std::unexpected(key.error());
  auto aad = content_aad(message);
  if (!aad) return std::unexpected(aad.error());
  const SecretBytes nonce = guarded_nonce(key->nonce, sender->reuse_guard);
  auto plaintext = suite.aead_open(key->key.view(), nonce.view(), *aad, message.ciphertext);
  if (!plaintext) return fail("message content did not decrypt");
  // The content type comes from the outer message, not the plaintext, and selects how the
  // plaintext is parsed. It is covered by the additional data that decryption has just checked.
  auto plain = PrivateMessageContent::decode(plaintext->view(), message.content_type);
  if (!plain) return fail_within("message content is malformed: ", plain.error());

  // Rebuilds the content as the sender signed it, from the outer fields, the decrypted leaf index
  // and the decrypted body. Any difference from what was signed makes the signature check fail.
  AuthenticatedContent content;
  content.wire_format = WireFormat::PrivateMessage;
  content.content.group_id = message.group_id;
  content.content.epoch = message.epoch;
  content.content.sender = Sender{MemberSender{sender->leaf_index}};
  content.content.authenticated_data = message.authenticated_data;
  content.content.content = std::move(plain->content);
  content.auth = std::move(plain->auth);
  // Looked up before the content is moved into verify_content, and only after the sender is filled
  // in, because the lookup depends on it.
  auto public_key = signature_key(content.content);
  if (!public_key) return std::unexpected(public_key.error());
  auto verified = verify_content(suite, std::move(content), *public_key, &context);
  if (!verified) return std::unexpected(verified.error());
  // Called for its effect of using up the key; the returned key itself is not needed. If this
  // fails, the verified content is dropped and the error returned instead.
  if (auto used = tree.key(sender->leaf_index, ratchet, sender->generation); !used)
    return std::unexpected(used.error());
  return verified;
}

}  // namespace corvane::mls
