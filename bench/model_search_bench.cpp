// Searching the loaded messages of 100 rooms of 1,000 lines each (AppModel::searchMessages: a
// case-insensitive Unicode comparison, newest first) against a plain case-sensitive find over the
// same texts. The counter "ratio" is the search's time over the plain find's, both measured in the
// same run: ./build/bench/corvane_model_bench --benchmark_filter=Search
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/testing/chat_messages.h"
#include "bench/model_bench_fakes.h"

namespace {

namespace searchbench {

namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;
namespace bridge = corvane::app::bridge;
namespace fixture = corvane::app::model::testing;

// With 1,000 lines in each room, a search covers 100,000 lines.
constexpr int kSearchRooms = 100;
constexpr std::uint64_t kLinesPerRoom = 1'000;

// Every 50th line of a room holds the sought word, in changing case.
std::map<std::string, model::RoomLog> searchLogs() {
  std::map<std::string, model::RoomLog> logs;
  for (int room = 0; room < kSearchRooms; ++room) {
    std::vector<bridge::ChatMessage> page;
    page.reserve(kLinesPerRoom);
    for (std::uint64_t seq = 1; seq <= kLinesPerRoom; ++seq) {
      // Seqs 50, 150 and so on get the lower-case word, seqs 100, 200 and so on the capitalised
      // one. That makes 10 of each in a room, or 2,000 lines over all rooms, of which a
      // case-sensitive find for the lower-case word matches 1,000.
      const std::string word = seq % 50 == 0 ? (seq % 100 == 0 ? " Deploy " : " deploy ") : " ";
      const std::string body = "line " + std::to_string(seq) + word + "of the weekly status thread";
      page.push_back(fixture::message(seq, "alice", "m" + std::to_string(seq), fixture::text(body)));
    }
    // Indexing creates the room's empty log, and the whole page is merged into it in one call.
    logs["room-" + std::to_string(room)].mergeMessages(page, fixture::fixedNow());
  }
  return logs;
}

// Seeds a model with the logs, then in each round times one search through the model and one plain
// pass over the same lines. Neither changes the logs, so they are built once and each round does
// equal work.
void BM_SearchMessagesAgainstAPlainFind(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "model-search-bench-XXXXXX").string();
  // mkdtemp fills in the X's within the string itself, so it needs a writable buffer.
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  kit::testing::ManualExecutor main;
  async::ManualTimerSource timers;
  model::AppModelServices services;
  services.makeSignIn = [](model::Audience) { return std::make_shared<corvane::app::bench::BenchSignIn>(); };
  services.defaults = std::make_shared<kit::UserDefaults>(folder);
  services.lock = std::make_shared<corvane::app::bench::BenchLock>();
  services.main = &main;
  services.pool = &main;
  // The timers are a local that outlives the model, so the shared pointer must not delete them.
  services.timers = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
  services.clock = std::make_shared<kit::SystemClock>();
  auto appModel = std::make_unique<model::AppModel>(std::move(services));
  // The logs are put straight into the model's state, so no session has to be opened to load them.
  model::testing::seed(*appModel).histories().logs.set(searchLogs());

  double searchSeconds = 0;
  double findSeconds = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto searchStart = std::chrono::steady_clock::now();
    // The upper-case query equals neither spelling in the texts, so only a comparison that ignores
    // case can find them.
    const auto found = appModel->lookup().search("DEPLOY");
    searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
    // Each round searches the same logs, so keeping the last count is enough for the counter.
    hits = found.size();
    benchmark::DoNotOptimize(found.data());

    // The plain pass is left out of the benchmark's own time; its clock feeds only the ratio.
    state.PauseTiming();
    const auto findStart = std::chrono::steady_clock::now();
    std::size_t plain = 0;
    // Walks the logs the model holds, not a copy, so both sides read the same strings in memory.
    for (const auto& [room, log] : appModel->logs()) {
      for (const model::Line& line : log.lines()) {
        // Lines without a payload or without text are passed over; the order of the tests keeps
        // the find from reaching into an empty value.
        if (line.payload && line.payload->text && line.payload->text->find("deploy") != std::string::npos) ++plain;
      }
    }
    findSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - findStart).count();
    benchmark::DoNotOptimize(plain);
    state.ResumeTiming();
  }
  // Counts lines looked at, not hits: 100,000 for each round.
  state.SetItemsProcessed(state.iterations() * kSearchRooms * static_cast<std::int64_t>(kLinesPerRoom));
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ratio"] = findSeconds > 0 ? searchSeconds / findSeconds : 0;
  // The model is destroyed before the drain, so that work queued by its end still has an executor
  // to run on. Its folder is removed after that.
  appModel.reset();
  main.drain();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace searchbench

}  // namespace

BENCHMARK(searchbench::BM_SearchMessagesAgainstAPlainFind)->Unit(benchmark::kMillisecond);
