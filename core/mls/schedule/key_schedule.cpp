/*
 * Derives an epoch's secrets from the previous epoch's init secret and the commit, then the keys
 * drawn from them. advance_epoch computes the joiner secret and hands it to join_epoch, so
 * existing and new members share one path and reach the same keys from the same inputs. The
 * init_secret that comes out is the input of the following epoch's advance_epoch. The functions
 * keep no state between calls and return the first error they meet.
 */
#include "mls/schedule/key_schedule.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "mls/codec/codec.h"

namespace corvane::mls {
namespace {

// With a 32-byte hash, a 31-byte or empty secret is refused. An absent secret must therefore come
// as 32 zero bytes, not as an empty view.
Status check_secret(const SuiteKdf& kdf, ByteView secret, std::string_view name) {
  if (secret.size() != kdf.hash_size())
    return fail(std::string(name) + " must be " + std::to_string(kdf.hash_size()) + " bytes");
  return {};
}

// The labelled derivations of the epoch secret, in EpochSecrets' order.
Result<EpochSecrets> derive_epoch_secrets(const SuiteKdf& kdf, ByteView epoch_secret) {
  EpochSecrets out;
  // Members agree on a secret only if they use the same label, so these strings are part of the
  // protocol. Each secret comes straight from the epoch secret and not from its neighbour, so the
  // order of the rows does not affect the values.
  const std::pair<SecretBytes*, std::string_view> derivations[] = {
      {&out.sender_data_secret, "sender data"},
      {&out.encryption_secret, "encryption"},
      {&out.exporter_secret, "exporter"},
      {&out.external_secret, "external"},
      {&out.confirmation_key, "confirm"},
      {&out.membership_key, "membership"},
      {&out.resumption_psk, "resumption"},
      {&out.epoch_authenticator, "authentication"},
      {&out.init_secret, "init"},
  };
  for (const auto& [target, label] : derivations) {
    auto secret = kdf.derive_secret(epoch_secret, label);
    if (!secret) return std::unexpected(secret.error());
    *target = std::move(*secret);
  }
  return out;
}

}  // namespace

Result<SecretBytes> joiner_secret(const SuiteKdf& kdf, ByteView init_secret, ByteView commit_secret,
                                  ByteView group_context) {
  if (auto ok = check_secret(kdf, init_secret, "init secret"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_secret(kdf, commit_secret, "commit secret"); !ok) return std::unexpected(ok.error());
  // The argument order matters: the init secret is the salt and the commit secret the keying
  // material, and swapping them would give a joiner secret no other member computes.
  auto extracted = kdf.extract(init_secret, commit_secret);
  if (!extracted) return extracted;
  return kdf.expand_with_label(extracted->view(), "joiner", group_context, kdf.hash_size());
}

Result<EpochKeys> advance_epoch(const SuiteKdf& kdf, ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                ByteView group_context) {
  auto joiner = joiner_secret(kdf, init_secret, commit_secret, group_context);
  if (!joiner) return std::unexpected(joiner.error());
  return join_epoch(kdf, joiner->view(), psk_secret, group_context);
}

Result<EpochKeys> join_epoch(const SuiteKdf& kdf, ByteView joiner_secret, ByteView psk_secret, ByteView group_context) {
  if (auto ok = check_secret(kdf, joiner_secret, "joiner secret"); !ok) return std::unexpected(ok.error());
  if (auto ok = check_secret(kdf, psk_secret, "PSK secret"); !ok) return std::unexpected(ok.error());
  auto member = kdf.extract(joiner_secret, psk_secret);
  if (!member) return std::unexpected(member.error());
  // The welcome secret is taken before the group context is mixed in, the epoch secret after. Two
  // contexts with the same joiner and PSK secrets thus share a welcome secret but not an epoch
  // secret.
  auto welcome = kdf.derive_secret(member->view(), "welcome");
  if (!welcome) return std::unexpected(welcome.error());
  auto epoch = kdf.expand_with_label(member->view(), "epoch", group_context, kdf.hash_size());
  if (!epoch) return std::unexpected(epoch.error());
  auto secrets = derive_epoch_secrets(kdf, epoch->view());
  if (!secrets) return std::unexpected(secrets.error());
  // The joiner secret arrives as a view, in advance_epoch's case of a local, so the result needs a
  // SecretBytes of its own.
  return EpochKeys{SecretBytes(joiner_secret), std::move(*welcome), std::move(*secrets)};
}

Result<WelcomeKey> welcome_key(const SuiteKdf& kdf, ByteView welcome_secret) {
  auto key = kdf.expand_with_label(welcome_secret, "key", {}, kdf.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = kdf.expand_with_label(welcome_secret, "nonce", {}, kdf.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  return WelcomeKey{std::move(*key), std::move(*nonce)};
}

Result<SenderDataKey> sender_data_key(const SuiteKdf& kdf, ByteView sender_data_secret, ByteView ciphertext) {
  // The cap keeps first() within the ciphertext: with a 32-byte hash, 100 bytes give a sample of
  // 32 and 20 bytes give all 20. Sender and receiver must sample the same ciphertext or their keys
  // differ.
  const ByteView sample = ciphertext.first(std::min(ciphertext.size(), kdf.hash_size()));
  auto key = kdf.expand_with_label(sender_data_secret, "key", sample, kdf.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = kdf.expand_with_label(sender_data_secret, "nonce", sample, kdf.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  return SenderDataKey{std::move(*key), std::move(*nonce)};
}

Result<SecretBytes> mls_exporter(const SuiteKdf& kdf, ByteView exporter_secret, std::string_view label,
                                 ByteView context, size_t length) {
  // The label separates uses first; the context then enters as a hash, so its length does not
  // matter to the second step.
  auto derived = kdf.derive_secret(exporter_secret, label);
  if (!derived) return derived;
  return kdf.expand_with_label(derived->view(), "exported", kdf.hash(context), length);
}

Result<crypto::HpkeKeyPair> external_key_pair(const SuiteProvider& suite, ByteView external_secret) {
  return suite.derive_key_pair(external_secret);
}

Result<SecretBytes> psk_secret(const SuiteKdf& kdf, std::span<const PskInput> psks) {
  // Must come before the cast: 65,536 would wrap to a count of 0, and the loop would silently
  // ignore every key.
  if (psks.size() > std::numeric_limits<uint16_t>::max()) return fail(ErrorKind::Misuse, "too many pre-shared keys");
  const auto count = static_cast<uint16_t>(psks.size());
  const SecretBytes zero = kdf.zero_secret();
  // Starts the chain at zero and is returned as it stands when the list is empty.
  SecretBytes secret = kdf.zero_secret();
  for (uint16_t index = 0; index < count; ++index) {
    const PskInput& psk = psks[index];
    auto extracted = kdf.extract(zero.view(), psk.psk);
    if (!extracted) return extracted;
    Writer label;
    // The label ties each key to its place and to the list's length. Of two PSKs, the first gets
    // index 0 and count 2, the second index 1 and count 2, so reordering or dropping one changes
    // the result.
    label.raw(psk.id);
    label.u16(index);
    label.u16(count);
    auto input = kdf.expand_with_label(extracted->view(), "derived psk", label.bytes(), kdf.hash_size());
    if (!input) return input;
    // The secret so far is folded into each step, so the final value depends on every PSK and on
    // their order.
    auto next = kdf.extract(input->view(), secret.view());
    if (!next) return next;
    secret = std::move(*next);
  }
  return secret;
}

}  // namespace corvane::mls
