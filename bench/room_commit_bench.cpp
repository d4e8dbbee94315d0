// This device's commit that adds one device to a room of 2, 64 and 512 devices on both room suites:
// the MLS commit, the key records and a new room key sealed to every member's membership key
// (each device its own user). Every iteration builds the commit and then refuses it (untimed), so
// the room stays as it was.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crypto/hpke.h"
#include "room/key_packages.h"
#include "room/room.h"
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

Device committing_device(uint32_t index) { return bench::bench_device(index, 0x7c); }

struct CommitSetup {
  Room room;
  std::vector<Member> members;
  Bytes added;  // the key package of the device each commit adds
};

CommitSetup commit_setup(groupbase::Suite suite, uint32_t size) {
  Room room = must(Room::create("room-bench", committing_device(0), bench_authority(), groupbase::fixed_clock(kNow),
                                Bytes(16, 0x42), must(crypto::ed25519_public_key(kServiceSeed)), suite,
                                room::RoomEpoch{0}, "from-join"));
  KeyPackages packages = KeyPackages::create();
  std::vector<Member> members;
  for (uint32_t index = 0; index <= size; ++index) {
    const auto pair = must(crypto::hpke_new_key_pair(suite.post_quantum()));
    members.push_back(Member{"user-" + std::to_string(index), 1, pair.public_key});
  }
  CommitRequest request;
  request.now = kNow;
  for (uint32_t index = 1; index < size; ++index) {
    request.adds.push_back(must(packages.generate(committing_device(index), suite, kNowSeconds)));
  }
  (void)must(room.commit(request, members));
  if (!room.commit_accepted(kNow)) throw std::runtime_error("the first commit was not accepted");
  Bytes added = must(packages.generate(committing_device(size), suite, kNowSeconds));
  members.pop_back();  // the added device's user is not a member yet
  return CommitSetup{std::move(room), std::move(members), std::move(added)};
}

void BM_Room_CommitAddingOne(benchmark::State& state) {
  const groupbase::Suite suite = state.range(0) != 0 ? groupbase::Suite::PostQuantum : groupbase::Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  CommitSetup bench = commit_setup(suite, size);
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
