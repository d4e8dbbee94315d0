/*
 * Creates personal keys and converts them to and from their stored form, keeping the encoding in
 * secret buffers.
 */
#include "keys/personal_key.h"

#include "keys/key_pair.h"
#include "keys/secret_frame.h"

namespace corvane::keys {

Result<PersonalKey> new_personal_key(uint64_t version, bool post_quantum) {
  auto pair = new_key_pair(post_quantum);
  if (!pair) return std::unexpected(pair.error());
  return PersonalKey{version, std::move(pair->public_key), std::move(pair->private_key)};
}

crypto::SecretBytes encode_personal_key(const PersonalKey& key) {
  return secret_frame({key.version, key.private_key, key.public_key});
}

Result<PersonalKey> decode_personal_key(crypto::ByteView bytes) {
  auto parts = secret_unframe(bytes);
  // The length of part one is checked here because read_u64 reads 8 bytes without looking at the
  // size.
  if (!parts || parts->size() < 3 || (*parts)[0].size() < 8) {
    return std::unexpected(Error::malformed("malformed personal key"));
  }
  // The stored order is private key, then public key, the reverse of the struct's fields, hence
  // index 2 before index 1.
  return PersonalKey{read_u64((*parts)[0].view()), (*parts)[2].expose(), std::move((*parts)[1])};
}

}  // namespace corvane::keys
