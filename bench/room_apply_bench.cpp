// Another member's commit that adds one device, applied by a room of 2, 64 and 512 devices on both
// room suites. The commit is made once and every iteration applies it to the room as saved before
// it (loading the room is not timed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/ed25519.h"
#include "keys/base64url.h"
#include "mls/codec.h"
#include "mls/group.h"
#include "mls/key_package_builder.h"
#include "mls/suite.h"
#include "room/certificate.h"
#include "room/credential.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/room_group.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

constexpr int64_t kNow = 1'750'000'000'000;
constexpr uint64_t kNowSeconds = 1'750'000'000;
const Bytes kAuthoritySeed(32, 0xa1);
const Bytes kServiceSeed(32, 0x5e);

// Setting up a benchmark cannot fail but for a fault of the code measured.
template <class T, class E>
T must(std::expected<T, E> value) {
  if (!value) throw std::runtime_error(value.error().message());
  return std::move(*value);
}

CertificateAuthority bench_authority() {
  return {"corvane", "org-1", must(crypto::ed25519_public_key(kAuthoritySeed))};
}

// Device `index`, certified by the bench authority; its seed follows from the index.
Device bench_device(uint32_t index) {
  Bytes seed_bytes(32, 0x00);
  for (size_t i = 0; i < 4; ++i) seed_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
  seed_bytes[31] = 0x7e;
  SecretBytes seed(std::move(seed_bytes));
  const std::string user = "user-" + std::to_string(index);
  const std::string device = "device-" + std::to_string(index);
  const DeviceCertificate cert{1, "corvane", "org-1", user, device, "user",
                               keys::to_b64url(must(crypto::ed25519_public_key(seed.view()))), "2025-01-01T00:00:00Z",
                               "2099-01-01T00:00:00Z"};
  const SignedCertificate signed_certificate{
      cert, keys::to_b64url(must(crypto::ed25519_sign(kAuthoritySeed, certificate_bytes(cert))))};
  return {user, device, std::move(seed), encode_credential_identity(signed_certificate)};
}

mls::KeyPackage key_package_of(KeyPackages& store, const Device& device, Suite suite) {
  const Bytes bytes = must(store.generate(device, suite, kNowSeconds));
  return std::get<mls::KeyPackage>(must(mls::decode_mls_message(bytes)).body);
}

// The saved state of a room (device 1) in a group of `size` devices made by device 0, and device
// 0's commit that adds one more device.
struct ApplySetup {
  Device member;
  SecretBytes saved;
  Bytes commit;
};

ApplySetup setup(Suite suite, uint32_t size) {
  const auto provider = must(mls::SuiteProvider::of(suite.cipher_suite()));
  const Device creator = bench_device(0);
  Device member = bench_device(1);
  const mls::MemberIdentity identity{must(credential_with_key(creator)).credential, mls::default_capabilities(), {}};
  mls::Group group = must(mls::Group::create(provider, Bytes(16, 0x42), identity,
                                             mls::key_package_lifetime(kNowSeconds), creator.seed.view(),
                                             {must(external_senders_extension(must(crypto::ed25519_public_key(kServiceSeed))))}));

  KeyPackages member_packages = KeyPackages::create();
  mls::CommitRequest request;
  request.rules = room_proposal_rules(kNow);
  request.adds.push_back(key_package_of(member_packages, member, suite));
  KeyPackages others = KeyPackages::create();
  for (uint32_t index = 2; index < size; ++index) request.adds.push_back(key_package_of(others, bench_device(index), suite));
  const mls::CommitMessages first = must(group.commit(request, creator.seed.view()));
  if (!group.merge_pending_commit()) throw std::runtime_error("merge failed");

  mls::Writer tree;
  group.ratchet_tree().encode(tree);
  const Bytes tree_bytes = tree.take();
  Room room = must(Room::join("room-bench", member, bench_authority(), must(encode_message(*first.welcome)),
                              member_packages, 0, kNow, crypto::ByteView(tree_bytes)));

  mls::CommitRequest one;
  one.rules = room_proposal_rules(kNow);
  one.adds.push_back(key_package_of(others, bench_device(size), suite));
  const mls::CommitMessages next = must(group.commit(one, creator.seed.view()));
  return ApplySetup{std::move(member), room.save(), must(encode_message(next.commit))};
}

void BM_Room_ApplyCommitAddingOne(benchmark::State& state) {
  const Suite suite = state.range(0) != 0 ? Suite::PostQuantum : Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  const ApplySetup bench = setup(suite, size);
  const CertificateAuthority authority = bench_authority();
  const Room::AdmitTest admit = [](const DeviceCertificate&) { return true; };
  for (auto _ : state) {
    state.PauseTiming();
    Room room = must(Room::load(bench.saved.view(), bench.member, authority));
    state.ResumeTiming();
    auto changes = room.apply_commit(bench.commit, {}, kNow, admit);
    if (!changes || !*changes || (*changes)->size() != 1) state.SkipWithError("the commit did not apply");
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_Room_ApplyCommitAddingOne)
    ->ArgNames({"post_quantum", "devices"})
    ->ArgsProduct({{0, 1}, {2, 64, 512}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::room
