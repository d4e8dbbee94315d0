/*
 * Offers HPKE as single calls that make a key pair, seal one message or open one. Sealing infers
 * the suite from the public key's length, while opening is told by a flag, which must match the
 * suite the key pair was made for. Each seal or open sets up its own context, so nothing is kept
 * between calls.
 */
#include "crypto/hpke.h"

#include <utility>

#include "crypto/hpke_kem.h"
#include "crypto/hpke_setup.h"
#include "crypto/random.h"

namespace corvane::crypto {
namespace {

constexpr size_t kNewKeyInputSize = 32;

const hpke::Suite& suite_for(bool post_quantum) { return post_quantum ? hpke::kPostQuantumSuite : hpke::kClassicSuite; }

}  // namespace

Result<HpkeKeyPair> hpke_new_key_pair(bool post_quantum) {
  const SecretBytes input_key_material = random_bytes(kNewKeyInputSize);
  return hpke_derive_key_pair(post_quantum, input_key_material.view());
}

Result<HpkeKeyPair> hpke_derive_key_pair(bool post_quantum, ByteView input_key_material) {
  return hpke::derive_key_pair(suite_for(post_quantum).kem, input_key_material);
}

Result<HpkeSealed> hpke_seal(ByteView recipient_public_key, ByteView info, ByteView associated_data,
                             ByteView plaintext) {
  // Choosing by length works only while the suites' public keys differ in size: 32 bytes selects
  // classic, 1216 post-quantum, and 33 is a bad key.
  const hpke::Suite* suite = nullptr;
  if (recipient_public_key.size() == hpke::kem_sizes(hpke::kClassicSuite.kem).public_key)
    suite = &hpke::kClassicSuite;
  else if (recipient_public_key.size() == hpke::kem_sizes(hpke::kPostQuantumSuite.kem).public_key)
    suite = &hpke::kPostQuantumSuite;
  else
    return std::unexpected(Error::bad_key());

  auto setup = hpke::setup_base_sender(*suite, recipient_public_key, info);
  if (!setup) return std::unexpected(setup.error());
  auto ciphertext = setup->context.seal(associated_data, plaintext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  // The encapsulated key has to travel with the ciphertext, since hpke_open needs it to set up the
  // matching context.
  return HpkeSealed{std::move(setup->encapsulated_key), std::move(*ciphertext)};
}

Result<SecretBytes> hpke_open(bool post_quantum, ByteView recipient_private_key, ByteView encapsulated_key,
                              ByteView ciphertext, ByteView info, ByteView associated_data) {
  // Whatever goes wrong, the caller learns only that the value did not open.
  auto context = hpke::setup_base_recipient(suite_for(post_quantum), encapsulated_key, recipient_private_key, info);
  if (!context) return std::unexpected(Error::decrypt());
  auto plaintext = context->open(associated_data, ciphertext);
  if (!plaintext) return std::unexpected(Error::decrypt());
  return plaintext;
}

}  // namespace corvane::crypto
