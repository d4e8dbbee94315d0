// Another member's commit that adds one device, applied by a room of 2, 64 and 512 devices on both
// room suites. The commit is made once and every iteration applies it to the room as saved before
// it (loading the room is not timed). Beside it, the MLS layer's share: the same member's group,
// loaded from the same saved state, processing and merging the same commit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "groupbase/state_pack.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/schedule/suite.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/room_group.h"
#include "room/saved_state.h"
#include "room_bench_devices.h"
#include "valid_key_package.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

using bench::bench_authority;
using bench::kNow;
using bench::kNowSeconds;
using bench::kServiceSeed;
using bench::must;

// Each benchmark builds an ApplySetup for its suite and size, then reloads the member's state in
// every iteration with the clock paused, because applying the commit moves the state on and the
// same commit would not fit a second time. Two benchmarks load a Room from the saved bytes; the
// third unpacks the same bytes down to the MLS group. Device indexes carry the roles: 0 creates
// the group and commits, 1 is the member that applies, 2 to size - 1 fill the group, and index
// size is the device being added.
Device applying_device(uint32_t index) { return bench::bench_device(index, 0x7e); }

// Goes through the encoded form: generate gives the bytes of an MLS message, whose key package is
// decoded and turned into the validated type that a commit request takes. The caller keeps the
// store, which matters for a device that is to join later.
mls::ValidKeyPackage key_package_of(KeyPackages& store, const Device& device, groupbase::Suite suite) {
  const Bytes bytes = must(store.generate(device, suite, kNowSeconds));
  return corvane::bench::valid_key_package(std::get<mls::KeyPackage>(must(mls::decode_mls_message(bytes)).body),
                                           kNowSeconds);
}

// The saved state of a room (device 1) in a group of `size` devices made by device 0, and device
// 0's commit that adds one more device.
struct ApplySetup {
  Device member;
  // Taken after the member joined and before the commit, so the commit fits exactly this state.
  SecretBytes saved;
  Bytes commit;
};

ApplySetup apply_setup(groupbase::Suite suite, uint32_t size) {
  const auto provider = must(mls::SuiteProvider::of(suite.cipher_suite()));
  const Device creator = applying_device(0);
  Device member = applying_device(1);
  const mls::MemberIdentity identity{must(credential_with_key(creator)).credential, mls::default_capabilities(), {}};
  // The creator works on a bare MLS group, without a Room around it; only the applying member
  // needs one.
  mls::Group group = must(mls::Group::create(
      provider, Bytes(16, 0x42), identity, mls::key_package_lifetime(kNowSeconds), creator.seed.view(),
      {must(external_senders_extension(must(crypto::ed25519_public_key(kServiceSeed))))}));

  // Kept apart from the other devices' store because Room::join needs it to open the Welcome.
  KeyPackages member_packages = KeyPackages::create();
  mls::CommitRequest request;
  request.rules = groupbase::room_proposal_rules(kNow);
  request.adds.push_back(key_package_of(member_packages, member, suite));
  KeyPackages others = KeyPackages::create();
  // Everyone enters in one commit. For size 2 the loop adds nobody, leaving creator and member;
  // for size 64 it adds devices 2 to 63, 62 more.
  for (uint32_t index = 2; index < size; ++index)
    request.adds.push_back(key_package_of(others, applying_device(index), suite));
  const mls::CommitMessages first = must(group.commit(request, creator.seed.view()));
  // Must come before the tree is written and the second commit is made: both have to start from
  // the group that already holds all `size` devices.
  if (!group.merge_pending_commit()) throw std::runtime_error("merge failed");

  // The tree is handed to the join separately, beside the Welcome, and has to be that of the
  // merged group.
  mls::Writer tree;
  group.ratchet_tree().encode(tree);
  const Bytes tree_bytes = tree.take();
  Room room = must(Room::join("room-bench", member, bench_authority(), groupbase::fixed_clock(kNow),
                              must(encode_message(*first.welcome)), member_packages, room::RoomEpoch{0}, kNow,
                              crypto::ByteView(tree_bytes)));

  // Index `size` is the first one not in use, for example device-64 in a group of devices 0 to 63.
  mls::CommitRequest one;
  one.rules = groupbase::room_proposal_rules(kNow);
  one.adds.push_back(key_package_of(others, applying_device(size), suite));
  const mls::CommitMessages next = must(group.commit(one, creator.seed.view()));
  // The creator never merges this second commit; only its encoded message is needed.
  return ApplySetup{std::move(member), room.save(), must(encode_message(next.commit))};
}

void BM_Room_ApplyCommitAddingOne(benchmark::State& state) {
  const groupbase::Suite suite = state.range(0) != 0 ? groupbase::Suite::PostQuantum : groupbase::Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  // Built outside the loop, since for 512 devices it makes a key package for each device but the
  // creator.
  const ApplySetup bench = apply_setup(suite, size);
  const groupbase::CertificateAuthority authority = bench_authority();
  // Admits every device, so the added one is not turned away.
  const Room::AdmitTest admit = [](const groupbase::DeviceCertificate&) { return true; };
  for (auto _ : state) {
    state.PauseTiming();
    Room room = must(Room::load(bench.saved.view(), bench.member, authority, groupbase::fixed_clock(kNow)));
    state.ResumeTiming();
    auto changes = room.apply_commit(bench.commit, {}, kNow, admit);
    // The call may fail, give nothing, or report changes; one added device must show up as exactly
    // one change.
    if (!changes || !*changes || (*changes)->size() != 1) state.SkipWithError("the commit did not apply");
    benchmark::DoNotOptimize(changes);
  }
}
// The names follow range(0) and range(1). Two suites times three sizes give six runs.
BENCHMARK(BM_Room_ApplyCommitAddingOne)
    ->ArgNames({"post_quantum", "devices"})
    ->ArgsProduct({{0, 1}, {2, 64, 512}})
    ->Unit(benchmark::kMillisecond);

// The same in a room object that has been in use: it has listed its roster once (untimed), so it
// already knows the members' certificates.
void BM_Room_ApplyCommitAddingOne_InUse(benchmark::State& state) {
  const groupbase::Suite suite = state.range(0) != 0 ? groupbase::Suite::PostQuantum : groupbase::Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  const ApplySetup bench = apply_setup(suite, size);
  const groupbase::CertificateAuthority authority = bench_authority();
  const Room::AdmitTest admit = [](const groupbase::DeviceCertificate&) { return true; };
  for (auto _ : state) {
    state.PauseTiming();
    Room room = must(Room::load(bench.saved.view(), bench.member, authority, groupbase::fixed_clock(kNow)));
    // Listing the leaves is the point here, the size check a by-product. It has to be done in
    // every iteration, as each one loads a new room object that has not listed anything yet.
    if (room.leaves().size() != size) state.SkipWithError("the roster is not whole");
    state.ResumeTiming();
    auto changes = room.apply_commit(bench.commit, {}, kNow, admit);
    if (!changes || !*changes || (*changes)->size() != 1) state.SkipWithError("the commit did not apply");
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_Room_ApplyCommitAddingOne_InUse)
    ->ArgNames({"post_quantum", "devices"})
    ->ArgsProduct({{0, 1}, {2, 64, 512}})
    ->Unit(benchmark::kMillisecond);

// The member's MLS group alone, read from the room's saved state.
mls::Group saved_group(const ApplySetup& bench) {
  const SecretBytes json = must(groupbase::state::unpack(bench.saved.view()));
  const Saved saved = must(read_saved_room(json.view()));
  mls::Storage storage;
  must(groupbase::fill_storage(storage, saved.storage));
  const std::optional<Bytes> group_id = keys::from_base64(saved.group_id.value_or(""), keys::kBase64Standard);
  if (!group_id) throw std::runtime_error("the saved room holds no group");
  // Loading can fail, or succeed without finding a group under this id, so the empty case is
  // checked separately.
  std::optional<mls::Group> group = must(mls::Group::load(storage, *group_id));
  if (!group) throw std::runtime_error("the storage holds no group");
  return std::move(*group);
}

void BM_Room_ApplyCommitAddingOne_MlsOnly(benchmark::State& state) {
  const groupbase::Suite suite = state.range(0) != 0 ? groupbase::Suite::PostQuantum : groupbase::Suite::Classic;
  const auto size = static_cast<uint32_t>(state.range(1));
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " devices");
  const ApplySetup bench = apply_setup(suite, size);
  // Decoded once, outside the timing. The room benchmarks pass the encoded bytes, so their figures
  // include the decoding and this one does not.
  const mls::MlsMessage commit = must(mls::decode_mls_message(bench.commit));
  mls::ProcessRules rules;
  // The same proposal rules under which the commit was made.
  rules.proposal_rules = groupbase::room_proposal_rules(kNow);
  for (auto _ : state) {
    state.PauseTiming();
    mls::Group group = saved_group(bench);
    state.ResumeTiming();
    // process only stages the commit; the group moves to its new epoch in merge. staged is null
    // both when processing fails and when the message turns out to be something other than a
    // commit.
    auto processed = group.process(commit, rules);
    auto* staged = processed ? std::get_if<mls::StagedCommit>(&*processed) : nullptr;
    if (staged == nullptr || !group.merge(std::move(*staged))) state.SkipWithError("the commit did not apply");
    benchmark::DoNotOptimize(group);
  }
}
BENCHMARK(BM_Room_ApplyCommitAddingOne_MlsOnly)
    ->ArgNames({"post_quantum", "devices"})
    ->ArgsProduct({{0, 1}, {2, 64, 512}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::room
