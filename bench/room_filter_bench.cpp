// The room list's sections over 100 and over 1,000 rooms with folders, pins, manual orders and a
// loaded log of 20 lines per room. Compare the per-room times of the two runs:
// ./build/bench/corvane_model_bench --benchmark_filter=FilterRooms
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/model/RoomFilter.h"

namespace {

using corvane::app::model::FollowUpFlag;
using corvane::app::model::Instant;
using corvane::app::model::Line;
using corvane::app::model::MessageKind;
using corvane::app::model::Payload;
using corvane::app::model::RoomFilter;
using corvane::app::model::RoomListState;
using corvane::app::model::RoomLog;
using corvane::app::model::RoomSummary;
using corvane::app::model::RoomType;
using corvane::app::model::UserPrefs;

constexpr int kLinesPerRoom = 20;

struct RoomListBench {
  std::vector<RoomSummary> rooms;
  UserPrefs prefs;
  std::map<std::string, RoomLog> logs;
  std::vector<FollowUpFlag> flags;

  explicit RoomListBench(int count) {
    for (int folder = 0; folder < 8; ++folder) {
      prefs.folders.push_back({"f" + std::to_string(folder), "Folder " + std::to_string(folder)});
    }
    const RoomType types[] = {RoomType::dm, RoomType::group, RoomType::channel};
    for (int index = 0; index < count; ++index) {
      RoomSummary room;
      room.roomId = "room-" + std::to_string(index);
      room.type = types[index % 3];
      room.state = "active";
      room.lastSeq = static_cast<std::uint64_t>(kLinesPerRoom);
      room.readSeq = static_cast<std::uint64_t>(index % 2 == 0 ? kLinesPerRoom : 3);
      rooms.push_back(room);
      UserPrefs::Room& entry = prefs.rooms[room.roomId];
      if (index % 10 == 0) entry.pinned = true;
      if (index % 4 == 1) entry.folder = "f" + std::to_string(index % 8);
      if (index % 7 == 0) entry.order = index % 5;
      if (index % 13 == 0) flags.push_back({room.roomId, std::nullopt, "2026-01-01T00:00:00Z"});
      RoomLog& log = logs[room.roomId];
      for (int seq = 1; seq <= kLinesPerRoom; ++seq) {
        Line line;
        line.seq = static_cast<std::uint64_t>(seq);
        line.msgId = room.roomId + "-" + std::to_string(seq);
        line.user = "alice";
        line.at = Instant{} + std::chrono::seconds((index * 7919 + seq * 31) % 100'000);
        Payload payload;
        payload.kind = seq % 5 == 0 ? MessageKind::reaction : MessageKind::message;
        payload.text = "line " + std::to_string(seq);
        line.payload = std::move(payload);
        log.insert(std::move(line));
      }
    }
  }
};

void BM_FilterRooms(benchmark::State& state) {
  const RoomListBench fixture(static_cast<int>(state.range(0)));
  const RoomListState list{fixture.rooms, fixture.prefs, fixture.logs, fixture.flags};
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, RoomFilter::all));
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, RoomFilter::unread));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
// Per-room time at 1,000 should stay within a small factor of that at 100 (n log n sorting).
BENCHMARK(BM_FilterRooms)->Arg(100)->Arg(1000)->Arg(10'000);

// The sections of 10,000 rooms against 1,000, alternated in one run: "ratio" is the goal's (at most
// 11): the work per room must not grow with the rooms, cache misses included.
void BM_FilterRooms10000Against1000(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const RoomListBench small(1'000);
  const RoomListBench large(10'000);
  const RoomListState smallList{small.rooms, small.prefs, small.logs, small.flags};
  const RoomListState largeList{large.rooms, large.prefs, large.logs, large.flags};
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(smallList, RoomFilter::all));
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(smallList, RoomFilter::unread));
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(largeList, RoomFilter::all));
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(largeList, RoomFilter::unread));
    largeTime += Clock::now() - middle;
    smallTime += middle - start;
  }
  state.counters["ratio"] =
      smallTime.count() > 0 ? static_cast<double>(largeTime.count()) / static_cast<double>(smallTime.count()) : 0.0;
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["us_1000"] = std::chrono::duration<double, std::micro>(smallTime).count() / iterations;
  state.counters["us_10000"] = std::chrono::duration<double, std::micro>(largeTime).count() / iterations;
}
BENCHMARK(BM_FilterRooms10000Against1000)->Unit(benchmark::kMillisecond);

}  // namespace
