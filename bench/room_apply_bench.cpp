// Another member's commit that adds one device, applied by a room of 2, 64 and 512 devices on both
// room suites. The commit is made once and every iteration applies it to the room as saved before
// it (loading the room is not timed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mls/codec.h"
#include "mls/group.h"
#include "mls/key_package_builder.h"
#include "mls/suite.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room_bench_devices.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

using bench::bench_authority;
using bench::kNow;
using bench::kNowSeconds;
using bench::kServiceSeed;
using bench::must;

Device bench_device(uint32_t index) { return bench::bench_device(index, 0x7e); }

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
