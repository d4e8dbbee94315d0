// This device's commit that adds one device to a room of 2, 64 and 512 devices on both room suites:
// the MLS commit, the key records and a new room key sealed to every member's membership key
// (each device its own user). Every iteration builds the commit and then refuses it (untimed), so
// the room stays as it was.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/hpke.h"
#include "keys/base64url.h"
#include "room/certificate.h"
#include "room/key_packages.h"
#include "room/room.h"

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

// Device `index` of user `index`, certified by the bench authority.
Device bench_device(uint32_t index) {
  Bytes seed_bytes(32, 0x00);
  for (size_t i = 0; i < 4; ++i) seed_bytes[i] = static_cast<uint8_t>(index >> (8 * i));
  seed_bytes[31] = 0x7c;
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

struct CommitSetup {
  Room room;
  std::vector<Member> members;
  Bytes added;  // the key package of the device each commit adds
};

CommitSetup setup(Suite suite, uint32_t size) {
  Room room = must(Room::create("room-bench", bench_device(0), bench_authority(), Bytes(16, 0x42),
                                must(crypto::ed25519_public_key(kServiceSeed)), suite, 0, "from-join"));
  KeyPackages packages = KeyPackages::create();
  std::vector<Member> members;
  for (uint32_t index = 0; index <= size; ++index) {
    const auto pair = must(crypto::hpke_new_key_pair(suite.post_quantum()));
    members.push_back(Member{"user-" + std::to_string(index), 1, pair.public_key});
  }
  CommitRequest request;
  request.now = kNow;
  for (uint32_t index = 1; index < size; ++index) {
    request.adds.push_back(must(packages.generate(bench_device(index), suite, kNowSeconds)));
  }
  (void)must(room.commit(request, members));
  if (!room.commit_accepted(kNow)) throw std::runtime_error("the first commit was not accepted");
  Bytes added = must(packages.generate(bench_device(size), suite, kNowSeconds));
  members.pop_back();  // the added device's user is not a member yet
  return CommitSetup{std::move(room), std::move(members), std::move(added)};
}

void BM_Room_CommitAddingOne(benchmark::State& state) {
  const Suite suite = state.range(0) != 0 ? Suite::PostQuantum : Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  CommitSetup bench = setup(suite, size);
  CommitRequest request;
  request.now = kNow;
  request.adds = {bench.added};
  for (auto _ : state) {
    auto output = bench.room.commit(request, bench.members);
    if (!output || output->changes.size() != 1) state.SkipWithError("the commit was not made");
    benchmark::DoNotOptimize(output);
    state.PauseTiming();
    if (!bench.room.commit_refused()) state.SkipWithError("the commit was not dropped");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Room_CommitAddingOne)
    ->ArgsProduct({{0, 1}, {2, 64, 512}})
    ->ArgNames({"pq", "devices"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::room
