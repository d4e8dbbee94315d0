// The room list rebuilt after one room's summary changed: the plan of sections and rows over every
// room, and the row contents of one screenful, among 1,000 rooms against 100 in the same run. The
// "ratio" counter is the 1,000-room time over the 100-room time (about 10 for a linear rebuild).
// ./build/bench/corvane_shell_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/shell/RoomRowDisplay.h"
#include "app/desktop/shell/SectionPlan.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

constexpr std::size_t kScreenRows = 15;

// N rooms: every tenth pinned, a fifth spread over three folders, the rest in the rest; each with a
// short log and a few unread.
struct ListFixture {
  explicit ListFixture(std::size_t rooms) {
    for (std::size_t index = 0; index < rooms; ++index) {
      model::RoomSummary room;
      room.roomId = "room-" + std::to_string(index);
      room.type = index % 3 == 0 ? "dm" : "group";
      room.state = "active";
      room.lastSeq = 20;
      room.readSeq = index % 4 == 0 ? 10 : 20;
      summaries.push_back(room);
      model::RoomLog& log = logs[room.roomId];
      for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        model::Line line;
        line.seq = seq;
        line.msgId = room.roomId + "-" + std::to_string(seq);
        line.user = seq % 2 ? "me" : "bo";
        model::Payload payload;
        payload.kind = "message";
        payload.text = "Message " + std::to_string(seq) + " of the room\nwith a second line";
        line.payload = std::move(payload);
        log.insert(std::move(line));
      }
    }
    for (int folder = 0; folder < 3; ++folder) folders.push_back({"f" + std::to_string(folder), "Folder"});
  }

  desktop::RoomGrouping group() const {
    desktop::RoomGrouping grouping;
    for (const auto& folder : folders) grouping.folders.push_back({folder, {}});
    for (std::size_t index = 0; index < summaries.size(); ++index) {
      if (index % 10 == 0) {
        grouping.pinned.push_back(summaries[index]);
      } else if (index % 5 == 1) {
        grouping.folders[index % 3].rooms.push_back(summaries[index]);
      } else {
        grouping.rest.push_back(summaries[index]);
      }
    }
    return grouping;
  }

  // One summary changes (a new message arrives), then the list is rebuilt.
  void rebuildAfterOneChange(std::uint64_t round) {
    summaries[summaries.size() / 2].lastSeq = 20 + round;
    const desktop::RoomGrouping grouping = group();
    const desktop::SectionPlanInputs inputs{grouping, true, "No chats", true, corvane::app::bridge::KeysNeed::ready,
                                            false, "", collapsed};
    const auto plan = desktop::sectionPlan(inputs);
    std::size_t shown = 0;
    for (const desktop::PlanItem& item : plan) {
      if (item.kind != desktop::PlanItem::Kind::row || shown == kScreenRows) continue;
      desktop::RoomRowSources sources;
      sources.log = &logs.at(item.key);
      sources.roomTitle = "Room";
      sources.myUserId = "me";
      sources.mentionHandle = [](const std::string& user) { return user; };
      benchmark::DoNotOptimize(desktop::roomRowDisplay(*item.room, sources));
      ++shown;
    }
    benchmark::DoNotOptimize(plan.data());
  }

  std::vector<model::RoomSummary> summaries;
  std::map<std::string, model::RoomLog> logs;
  std::vector<model::UserPrefs::Folder> folders;
  std::set<std::string, std::less<>> collapsed;
};

void ShellListRebuild(benchmark::State& state) {
  ListFixture list(static_cast<std::size_t>(state.range(0)));
  std::uint64_t round = 0;
  for (auto _ : state) list.rebuildAfterOneChange(++round);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ShellListRebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both sizes in one run, the counter giving their ratio.
void ShellListRebuildRatio(benchmark::State& state) {
  ListFixture small(100);
  ListFixture large(1000);
  using Clock = std::chrono::steady_clock;
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  std::uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    const auto start = Clock::now();
    small.rebuildAfterOneChange(round);
    const auto middle = Clock::now();
    large.rebuildAfterOneChange(round);
    largeTime += Clock::now() - middle;
    smallTime += middle - start;
  }
  state.counters["ratio"] = smallTime.count() > 0 ? static_cast<double>(largeTime.count()) /
                                                        static_cast<double>(smallTime.count())
                                                  : 0.0;
}
BENCHMARK(ShellListRebuildRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
