// A room's record costs against the bare primitives they are built from: one Ed25519 signature and
// one AES-GCM seal of a 1 KiB payload (and the reverse). The room's framing, labels and copies
// should stay within a quarter of the bare cost. The room keeps its signing key imported, so its
// floor for sealing is the kept-key one.
#include <benchmark/benchmark.h>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "keys/base64.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/schedule/suite.h"
#include "room/record.h"
#include "room/room.h"
#include "room/saved_state.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

// The room benchmarks run encrypt and decrypt on a one-member room built from a saved state, and
// the bare ones do the signing and sealing by hand on a payload of the same size. Keys, rooms and,
// for the opening side, the sealed record are made before the timed loop. Every benchmark runs
// with argument 0 and 1, which suite_of turns into a suite; for the bare ones that changes nothing
// but the length of the AEAD key.
constexpr size_t kPayloadSize = 1024;

// Argument 0 means the classic suite, anything else the post-quantum one.
groupbase::Suite suite_of(const benchmark::State& state) {
  return state.range(0) != 0 ? groupbase::Suite::PostQuantum : groupbase::Suite::Classic;
}

// The public key in the certificate is derived from the seed before the seed is moved into the
// device, so the two belong together. Decrypting relies on this id and seed.
Device bench_device() {
  SecretBytes seed(Bytes(32, 0x01));
  const groupbase::DeviceCertificate cert{1,
                                          "corvane",
                                          "org-1",
                                          "alice",
                                          "alice-phone",
                                          "user",
                                          keys::to_b64url(*crypto::ed25519_public_key(seed.view())),
                                          "2025-01-01T00:00:00Z",
                                          "2099-01-01T00:00:00Z"};
  const groupbase::SignedCertificate signed_certificate{cert, keys::to_b64url(Bytes(64, 0))};
  return {"alice", "alice-phone", std::move(seed), groupbase::encode_credential_identity(signed_certificate)};
}

// A room holding a one-member group of `suite` and the key of its epoch.
Room bench_room(const Device& device, groupbase::Suite suite) {
  const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
  const mls::MemberIdentity identity{mls::Credential::basic(device.certificate), mls::default_capabilities(), {}};
  auto group = mls::Group::create(*provider, Bytes(32, 7), identity, mls::key_package_lifetime(1'750'000'000),
                                  device.seed.view(), {});
  // A room is loaded from saved state only, so the group is first written to a storage and dumped
  // from there into the JSON.
  mls::Storage storage;
  (void)group->save(storage);
  Keys keys;
  keys.suite = suite;
  // A newly created MLS group is at epoch 0, so the key is filed under 0, the epoch the decrypt
  // benchmark asks for. It is random, so every room built here has a different one.
  keys.epochs.emplace(0, random_key(suite.key_size()));
  const SecretBytes json = saved_room_json("room-1", group->group_id(), groupbase::dump_storage(storage), keys);
  return std::move(
      *Room::load(json.view(), device, groupbase::CertificateAuthority{}, groupbase::fixed_clock(1'750'000'000'000)));
}

void BM_Room_Encrypt1KiB(benchmark::State& state) {
  const Device device = bench_device();
  const Room room = bench_room(device, suite_of(state));
  const Bytes payload(kPayloadSize, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(room.encrypt("msg-0001", payload));
}
BENCHMARK(BM_Room_Encrypt1KiB)->ArgName("post_quantum")->Arg(0)->Arg(1);

void BM_Room_Decrypt1KiB(benchmark::State& state) {
  const Device device = bench_device();
  const Room room = bench_room(device, suite_of(state));
  const Bytes sender_key = *crypto::ed25519_public_key(device.seed.view());
  // Has to come from this very room, as another one would hold another epoch key. The sender,
  // message id and epoch given to decrypt below must match the ones used here.
  const Bytes record = room.encrypt("msg-0001", Bytes(kPayloadSize, 'x'))->record;
  for (auto _ : state) {
    benchmark::DoNotOptimize(room.decrypt(RoomEpoch{0}, "alice-phone", "msg-0001", record, sender_key, false));
  }
}
BENCHMARK(BM_Room_Decrypt1KiB)->ArgName("post_quantum")->Arg(0)->Arg(1);

// The floor: sign the payload, then seal payload and signature.
void BM_Bare_SignSeal1KiB(benchmark::State& state) {
  const SecretBytes seed(Bytes(32, 0x01));
  const Bytes key(suite_of(state).key_size(), 0x42);
  // Fixed, so drawing a nonce is not part of the floor.
  const Bytes nonce(crypto::kAeadNonceSize, 1);
  const Bytes payload(kPayloadSize, 'x');
  for (auto _ : state) {
    // A fresh copy each time, because the signature is appended to it: 1,024 + 64 = 1,088 bytes
    // are sealed. The copy counts towards the floor.
    Bytes plaintext = payload;
    // Starts from the raw seed in each iteration, which is what sets this apart from the kept-key
    // benchmark.
    const Bytes signature = *crypto::ed25519_sign(seed.view(), payload);
    plaintext.insert(plaintext.end(), signature.begin(), signature.end());
    benchmark::DoNotOptimize(crypto::aead_encrypt(key, nonce, {}, plaintext));
  }
}
BENCHMARK(BM_Bare_SignSeal1KiB)->ArgName("post_quantum")->Arg(0)->Arg(1);

// The same floor for a signer that keeps its key imported, as the room does.
void BM_Bare_SignSeal1KiB_KeptKey(benchmark::State& state) {
  // Imported once before the loop, so only the signing itself is timed.
  const crypto::Ed25519SigningKey signer = *crypto::Ed25519SigningKey::from_seed(Bytes(32, 0x01));
  const Bytes key(suite_of(state).key_size(), 0x42);
  const Bytes nonce(crypto::kAeadNonceSize, 1);
  const Bytes payload(kPayloadSize, 'x');
  for (auto _ : state) {
    Bytes plaintext = payload;
    const Bytes signature = signer.sign(payload);
    plaintext.insert(plaintext.end(), signature.begin(), signature.end());
    benchmark::DoNotOptimize(crypto::aead_encrypt(key, nonce, {}, plaintext));
  }
}
BENCHMARK(BM_Bare_SignSeal1KiB_KeptKey)->ArgName("post_quantum")->Arg(0)->Arg(1);

// The floor for decrypting: open the sealed bytes, then verify the signature found behind the
// payload. Signing and sealing happen once, ahead of the loop.
void BM_Bare_OpenVerify1KiB(benchmark::State& state) {
  const SecretBytes seed(Bytes(32, 0x01));
  const Bytes public_key = *crypto::ed25519_public_key(seed.view());
  const Bytes key(suite_of(state).key_size(), 0x42);
  const Bytes nonce(crypto::kAeadNonceSize, 1);
  const Bytes payload(kPayloadSize, 'x');
  Bytes plaintext = payload;
  const Bytes signature = *crypto::ed25519_sign(seed.view(), payload);
  plaintext.insert(plaintext.end(), signature.begin(), signature.end());
  const Bytes sealed = *crypto::aead_encrypt(key, nonce, {}, plaintext);
  for (auto _ : state) {
    const auto opened = crypto::aead_decrypt(key, nonce, {}, sealed);
    // The opened bytes are split in place: the first 1,024 are the payload, the last 64 the
    // signature. Both views point into opened, which lives until the end of the iteration.
    benchmark::DoNotOptimize(crypto::ed25519_verify(public_key, crypto::ByteView(opened->data(), kPayloadSize),
                                                    crypto::ByteView(opened->data() + kPayloadSize, 64)));
  }
}
BENCHMARK(BM_Bare_OpenVerify1KiB)->ArgName("post_quantum")->Arg(0)->Arg(1);

}  // namespace
}  // namespace corvane::room
