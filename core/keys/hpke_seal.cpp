/*
 * Packs the two results of HPKE sealing into one frame and takes them apart again for opening. The
 * suite is not written into the sealed value: opening works it out from the public key, so the
 * caller must bring that key along with the same info and associated data.
 */
#include "keys/hpke_seal.h"

#include "crypto/hpke.h"
#include "keys/frame.h"
#include "keys/key_pair.h"

namespace corvane::keys {

Result<crypto::Bytes> hpke_seal(crypto::ByteView public_key, std::string_view info, crypto::ByteView aad,
                                crypto::ByteView plaintext) {
  auto sealed = crypto::hpke_seal(public_key, crypto::as_bytes(info), aad, plaintext);
  if (!sealed) return std::unexpected(Error(sealed.error()));
  return frame({sealed->encapsulated_key, sealed->ciphertext});
}

Result<crypto::SecretBytes> hpke_open(crypto::ByteView private_key, crypto::ByteView public_key, std::string_view info,
                                      crypto::ByteView aad, crypto::ByteView sealed) {
  const auto post_quantum = is_post_quantum(public_key);
  if (!post_quantum) return std::unexpected(post_quantum.error());
  const auto parts = unframe(sealed);
  // Also makes the two index reads below valid, since unframe may return fewer parts.
  if (!parts || parts->size() < 2) return std::unexpected(Error::malformed("malformed seal"));
  auto plaintext = crypto::hpke_open(*post_quantum, private_key, (*parts)[0], (*parts)[1], crypto::as_bytes(info), aad);
  if (!plaintext) return std::unexpected(Error(plaintext.error()));
  return std::move(*plaintext);
}

}  // namespace corvane::keys
