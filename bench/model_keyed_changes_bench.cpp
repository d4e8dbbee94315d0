// The model's changes at scale, each a ratio measured in one run:
// - opening the model over a device cache of 1,000 rooms against 2 rooms: the whole-field change
//   notifications the opening sends (counter "notifications") and its time (counter "ratio");
// - the same opening over 2,000 rooms against 1,000 (counter "ratio"): about 2 while the opening
//   grows in step with the rooms;
// - one message from someone else merged and told by the notification watch with 1,000 rooms
//   against 10 (counter "ratio"): the watch reads only the room and lines the change names.
// ./build/bench/corvane_model_bench --benchmark_filter=Keyed
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/MessageNotificationWatch.h"
#include "bench/cached_rooms_model.h"

namespace {

namespace model = corvane::app::model;
namespace bridge = corvane::app::bridge;
namespace desktop = corvane::app::desktop;
namespace bench = corvane::app::bench;

using KeyedClock = std::chrono::steady_clock;

double keyedRatio(KeyedClock::duration large, KeyedClock::duration small) {
  return small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
}

// Opens a model over `smallRooms` and one over `largeRooms` each round, timing both openings, and
// sets the "ratio" of their times and of their whole-field notifications.
void measureOpenings(benchmark::State& state, std::size_t smallRooms, std::size_t largeRooms) {
  KeyedClock::duration smallTime{};
  KeyedClock::duration largeTime{};
  std::size_t smallNotifications = 0;
  std::size_t largeNotifications = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto small = std::make_unique<bench::CachedRoomsModel>(smallRooms);
    auto large = std::make_unique<bench::CachedRoomsModel>(largeRooms);
    state.ResumeTiming();
    const auto start = KeyedClock::now();
    small->open();
    const auto middle = KeyedClock::now();
    large->open();
    largeTime += KeyedClock::now() - middle;
    smallTime += middle - start;
    state.PauseTiming();
    if (!small->settled() || !large->settled()) {
      state.SkipWithError("an opening did not fill every room");
      break;
    }
    smallNotifications = small->notifications();
    largeNotifications = large->notifications();
    small.reset();
    large.reset();
    state.ResumeTiming();
  }
  state.counters["ratio"] = keyedRatio(largeTime, smallTime);
  state.counters["notifications"] =
      smallNotifications > 0 ? static_cast<double>(largeNotifications) / static_cast<double>(smallNotifications) : 0.0;
  state.counters["large_notifications"] = static_cast<double>(largeNotifications);
}

void BM_KeyedOpeningOverACacheOfAThousandRoomsAgainstTwo(benchmark::State& state) { measureOpenings(state, 2, 1'000); }
BENCHMARK(BM_KeyedOpeningOverACacheOfAThousandRoomsAgainstTwo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeyedOpeningOverACacheOfTwoThousandRoomsAgainstAThousand(benchmark::State& state) {
  measureOpenings(state, 1'000, 2'000);
}
BENCHMARK(BM_KeyedOpeningOverACacheOfTwoThousandRoomsAgainstAThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// An opened model with the notification watch over it; the watch goes before the model.
class WatchedModel {
 public:
  explicit WatchedModel(std::size_t rooms) : opened_(rooms) {
    opened_.open();
    shell_ = std::make_unique<desktop::AppModelShell>(opened_.model(),
                                                      std::make_shared<desktop::AppModelFacts>(opened_.model()));
    watch_ = std::make_unique<desktop::MessageNotificationWatch>(
        *shell_, desktop::MessageNotificationWatch::Hooks{
                     [this](const desktop::DesktopNotification&) { ++posted_; }, [] { return false; }, {}});
  }
  bool settled() const { return opened_.settled(); }

  // One message from "bo" in the middle room, handled as an event and told at the turn's end.
  void notifyOneMessage(std::uint64_t round) {
    const std::string room = bench::cachedRoomId(opened_.rooms() / 2);
    opened_.model().handleEvent(bridge::ChatEvent{
        bridge::ChatEvent::Message{bench::cachedRoomLine(room, bench::kCachedLinesPerRoom + 1 + round, "bo")}});
    opened_.manual().drain();
  }
  std::size_t posted() const { return posted_; }

 private:
  bench::CachedRoomsModel opened_;
  std::unique_ptr<desktop::AppModelShell> shell_;
  std::unique_ptr<desktop::MessageNotificationWatch> watch_;
  std::size_t posted_ = 0;
};

void BM_KeyedOneMessageNotifiedWithAThousandRoomsAgainstTen(benchmark::State& state) {
  WatchedModel small(10);
  WatchedModel large(1'000);
  if (!small.settled() || !large.settled()) {
    state.SkipWithError("an opening did not fill every room");
    return;
  }
  // The watch's first sight of a room tells of nothing.
  small.notifyOneMessage(0);
  large.notifyOneMessage(0);
  KeyedClock::duration smallTime{};
  KeyedClock::duration largeTime{};
  std::uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    const auto start = KeyedClock::now();
    small.notifyOneMessage(round);
    const auto middle = KeyedClock::now();
    large.notifyOneMessage(round);
    largeTime += KeyedClock::now() - middle;
    smallTime += middle - start;
  }
  if (large.posted() != round) state.SkipWithError("a message was not told");
  state.counters["ratio"] = keyedRatio(largeTime, smallTime);
}
BENCHMARK(BM_KeyedOneMessageNotifiedWithAThousandRoomsAgainstTen)->Unit(benchmark::kMicrosecond);

}  // namespace
