/*
 * Joins the KEM to the key schedule to give each end a ready context. The sender encapsulates to
 * the recipient's public key and returns the encapsulated key along with its context; the
 * recipient decapsulates that key to reach the same shared secret. Both run the same key schedule,
 * so suite and info must match on the two sides.
 */
#include "crypto/hpke_setup.h"

#include <utility>

#include "crypto/hpke_kem.h"

namespace corvane::crypto::hpke {
namespace {

Result<SenderSetup> finish_sender(const Suite& suite, Result<KemEncapsulation> encapsulation, ByteView info) {
  if (!encapsulation) return std::unexpected(encapsulation.error());
  auto keys = key_schedule(suite, encapsulation->shared_secret.view(), info);
  if (!keys) return std::unexpected(keys.error());
  // No sequence number is passed, so the context starts at message 0, as the recipient's does.
  return SenderSetup{std::move(encapsulation->encapsulated_key), SenderContext(suite, std::move(*keys))};
}

}  // namespace

Result<SenderSetup> setup_base_sender(const Suite& suite, ByteView recipient_public_key, ByteView info) {
  return finish_sender(suite, encapsulate(suite.kem, recipient_public_key), info);
}

Result<SenderSetup> setup_base_sender_for_testing(const Suite& suite, ByteView recipient_public_key, ByteView info,
                                                  ByteView encapsulation_randomness) {
  return finish_sender(suite, encapsulate(suite.kem, recipient_public_key, encapsulation_randomness), info);
}

Result<RecipientContext> setup_base_recipient(const Suite& suite, ByteView encapsulated_key,
                                              ByteView recipient_private_key, ByteView info) {
  auto shared_secret = decapsulate(suite.kem, encapsulated_key, recipient_private_key);
  if (!shared_secret) return std::unexpected(shared_secret.error());
  // A differing info is not detected here: it yields other keys, and the first open fails.
  auto keys = key_schedule(suite, shared_secret->view(), info);
  if (!keys) return std::unexpected(keys.error());
  return RecipientContext(suite, std::move(*keys));
}

}  // namespace corvane::crypto::hpke
