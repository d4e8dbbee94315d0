// 10,000 core message events for 100 rooms, posted from a worker thread through the model's event
// sink and handled on the main executor into the room logs, against merging the same messages into
// room logs directly. The counter "ratio" is the event path's time over the direct merge's, both
// measured in the same run: ./build/bench/corvane_model_bench --benchmark_filter=Events
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/testing/chat_messages.h"
#include "bench/model_bench_fakes.h"

namespace {

namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;
namespace bridge = corvane::app::bridge;
namespace fixture = corvane::app::model::testing;

// Events go round the rooms in turn, so each room gets kEvents / kEventRooms = 100 messages.
constexpr int kEventRooms = 100;
constexpr int kEvents = 10'000;

// Builds the messages once, before any timing, so that both sides of the ratio merge the same
// input. Neighbouring messages belong to different rooms, so neither side gets a run of messages
// for one room.
std::vector<bridge::ChatMessage> eventMessages() {
  std::vector<bridge::ChatMessage> messages;
  messages.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    // Integer division gives each room the seqs 1 to 100 in order and without gaps: i = 250
    // becomes seq 3 of room-50.
    const auto seq = static_cast<std::uint64_t>(i / kEventRooms + 1);
    bridge::ChatMessage made =
        fixture::message(seq, "alice", "m" + std::to_string(i), fixture::text("message " + std::to_string(i)));
    made.room = "room-" + std::to_string(i % kEventRooms);
    messages.push_back(std::move(made));
  }
  return messages;
}

void BM_EventsThroughTheSinkAgainstDirectMerges(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "model-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why it gets the string's own
  // writable buffer.
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  kit::testing::ManualExecutor main;
  async::ManualTimerSource timers;
  model::AppModelServices services;
  services.makeSignIn = [](model::Audience) { return std::make_shared<corvane::app::bench::BenchSignIn>(); };
  services.defaults = std::make_shared<kit::UserDefaults>(folder);
  services.lock = std::make_shared<corvane::app::bench::BenchLock>();
  // One manual executor stands in for both main and pool, so what the model queues on either runs
  // in main.drain() on the benchmark's thread.
  services.main = &main;
  services.pool = &main;
  // The timers live on this stack frame, so the shared pointer gets a deleter that does nothing.
  // They are declared before the model and so outlive it.
  services.timers = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
  services.clock = std::make_shared<kit::SystemClock>();
  auto appModel = std::make_unique<model::AppModel>(std::move(services));
  // The rooms are listed: no event starts a refresh of the list.
  std::vector<model::RoomSummary> rooms;
  for (int i = 0; i < kEventRooms; ++i) {
    rooms.push_back(model::RoomSummary{"room-" + std::to_string(i), model::RoomType::group, "full", "active",
                                       std::nullopt, 1, 0, std::nullopt, std::nullopt});
  }
  const std::shared_ptr<model::EventSink> sink = appModel->sink();
  const std::vector<bridge::ChatMessage> messages = eventMessages();

  double eventSeconds = 0;
  double directSeconds = 0;
  model::testing::seed(*appModel).directory().rooms.set(rooms);
  for (auto _ : state) {
    const auto eventStart = std::chrono::steady_clock::now();
    // The worker borrows the sink and the messages by reference, which holds because it is joined
    // within the same round.
    std::thread worker([&sink, &messages] {
      for (const auto& message : messages) sink->event(bridge::ChatEvent{bridge::ChatEvent::Message{message}});
    });
    // Joining before the drain means all 10,000 events are posted by the time they are handled.
    // The measured time therefore covers starting the thread, posting, joining and handling.
    worker.join();
    main.drain();
    eventSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - eventStart).count();
    benchmark::DoNotOptimize(appModel->logs().size());

    // The pause keeps the reset and the direct merge out of the benchmark's own time. The ratio
    // rests on the separate steady_clock sums instead.
    state.PauseTiming();
    // Emptying the logs lets the next round merge into new ones; otherwise it would bring messages
    // the logs already hold. The room list is put back to its starting state as well.
    model::testing::seed(*appModel).histories().logs.set({});
    model::testing::seed(*appModel).directory().rooms.set(rooms);
    const auto directStart = std::chrono::steady_clock::now();
    std::map<std::string, model::RoomLog> logs;
    for (const auto& message : messages) {
      // A span of one message merges them singly, as the events deliver them, rather than as a
      // page for each room.
      logs[message.room].mergeMessages(std::span<const bridge::ChatMessage>(&message, 1), fixture::fixedNow());
    }
    directSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - directStart).count();
    benchmark::DoNotOptimize(logs.size());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  // The ratio is taken from the sums over all rounds, so a single slow round weighs only by its
  // time. A zero divisor gives 0.
  state.counters["ratio"] = directSeconds > 0 ? eventSeconds / directSeconds : 0;
  // The model goes first, then the drain runs what is still queued while the executor exists. The
  // folder behind the defaults is removed last, and a failure to remove it is ignored.
  appModel.reset();
  main.drain();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(BM_EventsThroughTheSinkAgainstDirectMerges)->Unit(benchmark::kMillisecond);
