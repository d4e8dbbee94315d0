/*
 * Creates a membership secret from a new HPKE pair and a new Ed25519 seed, and converts it to and
 * from its stored frame. The signing public key is not stored but derived from the seed when asked
 * for.
 */
#include "keys/membership_key.h"

#include "crypto/ed25519.h"
#include "keys/key_pair.h"
#include "keys/secret_frame.h"

namespace corvane::keys {

Result<MembershipSecret> new_membership_key(uint64_t version, bool post_quantum) {
  auto pair = new_key_pair(post_quantum);
  if (!pair) return std::unexpected(pair.error());
  return MembershipSecret{version, std::move(pair->public_key), std::move(pair->private_key),
                          crypto::ed25519_new_seed()};
}

Result<crypto::Bytes> membership_signing_key(const MembershipSecret& membership) {
  auto key = crypto::ed25519_public_key(membership.sign_seed.view());
  if (!key) return std::unexpected(Error(key.error()));
  return std::move(*key);
}

// decode_membership reads these parts by position, so their order must stay the same in both.
crypto::SecretBytes encode_membership(const MembershipSecret& membership) {
  return secret_frame({membership.version, membership.private_key, membership.public_key, membership.sign_seed});
}

Result<MembershipSecret> decode_membership(crypto::ByteView bytes) {
  auto parts = secret_unframe(bytes);
  // The count is tested first because the tests after it index the parts. Parts beyond the fourth
  // are ignored.
  if (!parts || parts->size() < 4 || (*parts)[0].size() < 8 || (*parts)[3].size() != crypto::kEd25519SeedSize) {
    return std::unexpected(Error::malformed("malformed membership key"));
  }
  // The struct takes the public key before the private one, the reverse of the stored order.
  return MembershipSecret{read_u64((*parts)[0].view()), (*parts)[2].expose(), std::move((*parts)[1]),
                          std::move((*parts)[3])};
}

}  // namespace corvane::keys
