// Merging a page of 10,000 messages (some edits and reactions) into a room log of 100,000 lines,
// once newer and once older than the log, against appending the same lines to a bare array.
// Compare the per-line times of the runs: ./build/bench/corvane_model_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/model/testing/chat_messages.h"
#include "app/model/values/RoomLog.h"

namespace {

using corvane::app::bridge::ChatMessage;
using corvane::app::model::Line;
using corvane::app::model::RoomLog;
namespace fixture = corvane::app::model::testing;

constexpr std::uint64_t kLogLines = 100'000;
constexpr std::uint64_t kBatch = 10'000;

// `count` messages from `first` on; every tenth an edit and every tenth a reaction, each aimed at
// a message of the same page.
std::vector<ChatMessage> page(std::uint64_t first, std::uint64_t count) {
  std::vector<ChatMessage> out;
  out.reserve(count);
  for (std::uint64_t seq = first; seq < first + count; ++seq) {
    const std::string id = "m" + std::to_string(seq);
    const std::string target = "m" + std::to_string(first + (seq - first) / 2);
    if (seq % 10 == 3) {
      out.push_back(fixture::message(seq, "alice", id, fixture::edit(target, "edited")));
    } else if (seq % 10 == 7) {
      out.push_back(fixture::message(seq, "bob", id, fixture::reaction(target, "👍", true)));
    } else {
      out.push_back(fixture::message(seq, "alice", id, fixture::text("message number " + std::to_string(seq))));
    }
  }
  return out;
}

// The log before the merge: seqs 100,001 to 200,000.
const RoomLog& baseLog() {
  static const RoomLog log = [] {
    RoomLog built;
    built.mergeMessages(page(kLogLines + 1, kLogLines), fixture::fixedNow());
    return built;
  }();
  return log;
}

void mergeInto(benchmark::State& state, std::uint64_t first) {
  const auto batch = page(first, kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    RoomLog log = baseLog();
    state.ResumeTiming();
    log.mergeMessages(batch, fixture::fixedNow());
    benchmark::DoNotOptimize(log.lines().data());
    state.PauseTiming();
    { RoomLog discard = std::move(log); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}

void BM_MergeNewerPage(benchmark::State& state) { mergeInto(state, 2 * kLogLines + 1); }
void BM_MergeOlderPage(benchmark::State& state) { mergeInto(state, 1); }

// What the batched join saves: older lines placed one at a time, each moving the log behind it.
// 1,000 lines only, as each costs a pass over the log.
void BM_InsertOlderOneByOne(benchmark::State& state) {
  constexpr std::uint64_t kFew = 1'000;
  const auto batch = page(1, kFew);
  for (auto _ : state) {
    state.PauseTiming();
    RoomLog log = baseLog();
    state.ResumeTiming();
    for (const ChatMessage& message : batch)
      log.insert(corvane::app::model::lineFromMessage(message, fixture::fixedNow()));
    benchmark::DoNotOptimize(log.lines().data());
    state.PauseTiming();
    { RoomLog discard = std::move(log); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFew));
}

// The baseline: the same page's lines built from its messages (payload decoding, dates) and
// appended to a bare array, as the merge must build them too.
void BM_AppendLinesToArray(benchmark::State& state) {
  const auto batch = page(1, kBatch);
  for (auto _ : state) {
    std::vector<Line> array;
    for (const ChatMessage& message : batch) {
      array.push_back(corvane::app::model::lineFromMessage(message, fixture::fixedNow()));
    }
    benchmark::DoNotOptimize(array.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}

// The same, onto a bare array that already holds the log's 100,000 lines with no spare capacity,
// as in the copied logs above.
void BM_AppendLinesToFullArray(benchmark::State& state) {
  const auto batch = page(1, kBatch);
  const std::vector<Line>& base = baseLog().lines();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Line> array = base;
    state.ResumeTiming();
    for (const ChatMessage& message : batch) {
      array.push_back(corvane::app::model::lineFromMessage(message, fixture::fixedNow()));
    }
    benchmark::DoNotOptimize(array.data());
    state.PauseTiming();
    { std::vector<Line> discard = std::move(array); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
}

// One newer message merged right after a page of older history (the first), against the next one
// (the second), each into the 110,000 lines then: "ratio" near 1 when the join left room for the
// messages that follow, instead of moving every line again for the first of them.
void BM_MergeOneAfterOlderPage(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto older = page(1, kBatch);
  const auto first = page(2 * kLogLines + 1, 1);
  const auto second = page(2 * kLogLines + 2, 1);
  Clock::duration firstTime{};
  Clock::duration secondTime{};
  for (auto _ : state) {
    state.PauseTiming();
    RoomLog log = baseLog();
    log.mergeMessages(older, fixture::fixedNow());
    state.ResumeTiming();
    auto start = Clock::now();
    log.mergeMessages(first, fixture::fixedNow());
    firstTime += Clock::now() - start;
    start = Clock::now();
    log.mergeMessages(second, fixture::fixedNow());
    secondTime += Clock::now() - start;
    benchmark::DoNotOptimize(log.lines().data());
    state.PauseTiming();
    { RoomLog discard = std::move(log); }
    state.ResumeTiming();
  }
  state.counters["ratio"] =
      secondTime.count() > 0 ? static_cast<double>(firstTime.count()) / static_cast<double>(secondTime.count()) : 0.0;
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["us_first"] = std::chrono::duration<double, std::micro>(firstTime).count() / iterations;
  state.counters["us_second"] = std::chrono::duration<double, std::micro>(secondTime).count() / iterations;
}

BENCHMARK(BM_AppendLinesToArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLinesToFullArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeNewerPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOlderPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertOlderOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneAfterOlderPage)->Unit(benchmark::kMicrosecond);

}  // namespace
