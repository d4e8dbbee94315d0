// A member's commit that adds one member, in groups of 2, 64 and 1,024 members on both room suites,
// and another member processing it. Committing covers the UpdatePath, the new epoch, the Welcome and
// the GroupInfo, staged and then cleared so that every iteration commits from the same state;
// processing covers the checks, the path's merge and decryption and the new epoch, staged and not
// merged. The groups are built by one commit adding everyone, so the parents off the committer's
// path are blank and its path secrets are sealed to every other leaf: the dearest commit a group of
// that size can ask for. The processing member is the last leaf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/ed25519.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_builder.h"
#include "mls/keypackages/key_package_store.h"
#include "mls/schedule/suite.h"
#include "mls/storage.h"

#include "bench_must.h"
#include "valid_key_package.h"

namespace corvane::mls {
namespace {

constexpr uint64_t kGroupNow = 1'700'000'000;

using corvane::bench::must;
using corvane::bench::valid_key_package;

KeyPackageBundle key_package_of(const SuiteProvider& suite, uint32_t index) {
  const SecretBytes seed = crypto::ed25519_new_seed();
  KeyPackageOptions options;
  options.credential = Credential::basic(Bytes{0x6d, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)});
  options.lifetime = key_package_lifetime(kGroupNow);
  return must(build_key_package(suite, seed.view(), std::move(options)));
}

ProposalListRules rules() {
  ProposalListRules out;
  out.now = kGroupNow;
  return out;
}

struct BenchGroup {
  Group group;
  SecretBytes seed;
  Group last_member;  // the member at the last leaf, joined by Welcome
};

// A group of `size` members: the creator, and the others added by its first commit.
BenchGroup group_of(const SuiteProvider& suite, uint32_t size) {
  SecretBytes seed = crypto::ed25519_new_seed();
  Group group = must(Group::create(suite, Bytes{0x62, 0x65, 0x6e, 0x63, 0x68},
                                   MemberIdentity{Credential::basic(Bytes{0x63}), default_capabilities(), {}},
                                   key_package_lifetime(kGroupNow), seed.view(), {}));
  CommitRequest request;
  request.rules = rules();
  Storage storage;
  for (uint32_t i = 1; i < size; ++i) {
    KeyPackageBundle bundle = key_package_of(suite, i);
    if (i + 1 == size) must(put_key_package(storage, suite, bundle));
    request.adds.push_back(valid_key_package(std::move(bundle.key_package), kGroupNow));
  }
  CommitMessages messages = must(group.commit(request, seed.view()));
  must(group.merge_pending_commit());
  if (!messages.welcome) {
    std::fprintf(stderr, "benchmark set-up failed: no Welcome\n");
    std::abort();
  }
  Group last = must(
      Group::join_welcome(storage, std::get<Welcome>(messages.welcome->body), WelcomeJoin{group.ratchet_tree(), {}}));
  return BenchGroup{std::move(group), std::move(seed), std::move(last)};
}

CommitRequest adding_one(const SuiteProvider& suite, uint32_t size) {
  CommitRequest request;
  request.rules = rules();
  request.adds.push_back(valid_key_package(key_package_of(suite, size).key_package, kGroupNow));
  return request;
}

void label(benchmark::State& state, const SuiteProvider& suite, uint32_t size) {
  state.SetLabel(std::string(suite.name()) + ", " + std::to_string(size) + " members");
}

void BM_CommitAddingOneMember(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(1));
  const SuiteProvider suite = must(SuiteProvider::of(static_cast<CipherSuite>(state.range(0))));
  BenchGroup bench = group_of(suite, size);
  const CommitRequest request = adding_one(suite, size);
  for (auto _ : state) {
    auto messages = bench.group.commit(request, bench.seed.view());
    if (!messages) {
      state.SkipWithError(messages.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(messages);
    bench.group.clear_pending_commit();
  }
  label(state, suite, size);
}

void BM_ProcessCommitAddingOneMember(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(1));
  const SuiteProvider suite = must(SuiteProvider::of(static_cast<CipherSuite>(state.range(0))));
  BenchGroup bench = group_of(suite, size);
  const MlsMessage commit = must(bench.group.commit(adding_one(suite, size), bench.seed.view())).commit;
  ProcessRules process_rules;
  process_rules.proposal_rules = rules();
  for (auto _ : state) {
    auto processed = bench.last_member.process(commit, process_rules);
    if (!processed) {
      state.SkipWithError(processed.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(processed);
  }
  label(state, suite, size);
}

void suites_and_sizes(benchmark::internal::Benchmark* benchmark) {
  for (const auto suite :
       {CipherSuite::X25519Aes128GcmSha256Ed25519, CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519}) {
    for (const int64_t size : {2, 64, 1024}) benchmark->Args({static_cast<int64_t>(suite), size});
  }
}

// Fixed iterations: building the group is far dearer than the commit, and is done once per size.
BENCHMARK(BM_CommitAddingOneMember)->Apply(suites_and_sizes)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessCommitAddingOneMember)->Apply(suites_and_sizes)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::mls
