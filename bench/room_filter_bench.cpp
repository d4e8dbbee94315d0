// The room list's sections over 100 and over 1,000 rooms with folders, pins, manual orders and a
// loaded log of 20 lines per room, drawn from the index the room list keeps beside the rooms (it
// gathers a room again when that room changes, not at each drawing; BM_GatherRoomListIndex is
// what gathering all of them costs). Compare the per-room times of the two runs:
// ./build/bench/corvane_model_bench --benchmark_filter=FilterRooms
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstddef>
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
using corvane::app::model::RoomListIndex;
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
  const RoomListIndex index(list);
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, index, RoomFilter::all));
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, index, RoomFilter::unread));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
// Per-room time at 1,000 should stay within a small factor of that at 100 (n log n sorting).
BENCHMARK(BM_FilterRooms)->Arg(100)->Arg(1000)->Arg(10'000);

// Gathering the whole index: after a change of the preferences, the flags or the rooms listed.
void BM_GatherRoomListIndex(benchmark::State& state) {
  const RoomListBench fixture(static_cast<int>(state.range(0)));
  const RoomListState list{fixture.rooms, fixture.prefs, fixture.logs, fixture.flags};
  for (auto _ : state) benchmark::DoNotOptimize(RoomListIndex(list));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GatherRoomListIndex)->Arg(1000)->Arg(10'000);

// The thread's own processor time: what the machine's other load leaves out.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

template <class Duration>
double medianOf(std::vector<Duration> times) {
  if (times.empty()) return 0.0;
  const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  return std::chrono::duration<double, std::micro>(*middle).count();
}

// The sections of 10,000 rooms against 1,000, alternated in one run: "ratio" is the goal's (at most
// 11): the work per room must not grow with the rooms, cache misses included. Each side's time is
// the median of its passes in the thread's processor time, which a loaded machine disturbs far less
// than the wall clock ("wall_ratio", medians too).
void BM_FilterRooms10000Against1000(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const RoomListBench small(1'000);
  const RoomListBench large(10'000);
  const RoomListState smallList{small.rooms, small.prefs, small.logs, small.flags};
  const RoomListState largeList{large.rooms, large.prefs, large.logs, large.flags};
  const RoomListIndex smallIndex(smallList);
  const RoomListIndex largeIndex(largeList);
  std::vector<std::chrono::nanoseconds> smallCpu;
  std::vector<std::chrono::nanoseconds> largeCpu;
  std::vector<Clock::duration> smallWall;
  std::vector<Clock::duration> largeWall;
  const auto sections = [](const RoomListState& list, const RoomListIndex& index) {
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, index, RoomFilter::all));
    benchmark::DoNotOptimize(corvane::app::model::filterRooms(list, index, RoomFilter::unread));
  };
  for (auto _ : state) {
    const auto wallStart = Clock::now();
    const auto cpuStart = threadCpuTime();
    sections(smallList, smallIndex);
    const auto wallMiddle = Clock::now();
    const auto cpuMiddle = threadCpuTime();
    sections(largeList, largeIndex);
    largeCpu.push_back(threadCpuTime() - cpuMiddle);
    largeWall.push_back(Clock::now() - wallMiddle);
    smallCpu.push_back(cpuMiddle - cpuStart);
    smallWall.push_back(wallMiddle - wallStart);
  }
  const auto ratio = [](double more, double fewer) { return fewer > 0 ? more / fewer : 0.0; };
  state.counters["ratio"] = ratio(medianOf(largeCpu), medianOf(smallCpu));
  state.counters["wall_ratio"] = ratio(medianOf(largeWall), medianOf(smallWall));
  state.counters["us_1000"] = medianOf(smallCpu);
  state.counters["us_10000"] = medianOf(largeCpu);
}
BENCHMARK(BM_FilterRooms10000Against1000)->Unit(benchmark::kMillisecond);

}  // namespace
