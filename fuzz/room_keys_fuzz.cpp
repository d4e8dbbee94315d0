// Feeds arbitrary bytes to the readers of room keys as they travel: key material (v1 and signed
// v2 records) and room-key envelopes, opened with fixed keys. Nothing may crash; material that
// reads writes back to bytes that read to the same material, and what opens has a key's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/ed25519.h"
#include "crypto/hpke.h"
#include "room/envelope.h"
#include "room/key_material.h"

using namespace corvane;

namespace {

constexpr std::string_view kRoom = "fuzz-room";

struct Fixed {
  crypto::Bytes room_key = crypto::Bytes(32, 0x4b);
  crypto::Bytes epoch_key = crypto::Bytes(32, 0x45);
  crypto::Bytes commit_hash = crypto::Bytes(32, 0xc0);
  crypto::Bytes committer_key = *crypto::ed25519_public_key(crypto::Bytes(32, 0x11));
  crypto::HpkeKeyPair classic = *crypto::hpke_derive_key_pair(false, crypto::Bytes(32, 0x6d));
  crypto::HpkeKeyPair post_quantum = *crypto::hpke_derive_key_pair(true, crypto::Bytes(32, 0x6d));
};

const Fixed& fixed() {
  static const Fixed state;
  return state;
}

bool key_length(size_t length) { return length == 16 || length == 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);

  if (const auto material = room::decode_key_material(input)) {
    const crypto::Bytes written = room::encode_key_material(*material);
    const auto reread = room::decode_key_material(written);
    if (!reread || room::encode_key_material(*reread) != written) std::abort();
    (void)room::verify_key_material(fixed().committer_key, kRoom, fixed().commit_hash, *material);
    if (const auto key = room::open_epoch_key(kRoom, *material, fixed().room_key); key && !key_length(key->size())) {
      std::abort();
    }
    if (const auto key = room::open_archive_key(kRoom, *material, fixed().epoch_key); key && !key_length(key->size())) {
      std::abort();
    }
  }

  const room::EnvelopeContext context{kRoom, "bob", 3, 1};
  for (const auto* pair : {&fixed().classic, &fixed().post_quantum}) {
    (void)room::open_envelope(pair->private_key.view(), pair->public_key, context, input);
  }
  return 0;
}
