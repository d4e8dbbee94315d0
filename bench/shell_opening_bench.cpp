// The model's opening over a device cache of 1,000 rooms with the home window's room list attached
// (the list built without a window, as the shell builds it), timed until the list has settled,
// against the same opening with nothing attached, both in one run on the application's main-thread
// executor, whose jobs take turns with Qt's own events as in the application. The counter "ratio"
// is the opening with the list over the model's own; "notifications" counts the whole-field
// changes the list heard, "plans" the new section plans it took, "rows" the rows it worked out one
// by one.
// ./build/bench/corvane_shell_bench --benchmark_filter=Opening
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include <QCoreApplication>
#include <QListView>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/look/CurrentAppearance.h"
#include "bench/cached_rooms_model.h"
#include "bench/main_thread_settling.h"

namespace {

namespace async = corvane::app::async;
namespace desktop = corvane::app::desktop;
namespace bench = corvane::app::bench;

using Clock = std::chrono::steady_clock;
using bench::CountingExecutor;
using bench::runUntilSettled;

// An unopened model over `rooms` cached rooms with the room list over it, laid out at 340 × 800.
class ListedModel {
 public:
  ListedModel(std::size_t rooms, CountingExecutor& main)
      : opened_(rooms, &main),
        facts_(std::make_shared<desktop::AppModelFacts>(opened_.model())),
        components_(std::make_shared<desktop::AppModelComponents>(opened_.model(), facts_)),
        shell_(opened_.model(), facts_) {
    list_ = std::make_unique<desktop::RoomListView>(
        desktop::RoomListSetup{shell_, main, components_, [] { return std::chrono::system_clock::now(); }},
        appearance_);
    list_->resize(340, 800);
    list_->list()->doItemsLayout();
  }
  ListedModel(const ListedModel&) = delete;
  ListedModel& operator=(const ListedModel&) = delete;

  bench::CachedRoomsModel& opened() { return opened_; }
  // The model settled and every room has its row.
  bool settled() const {
    return opened_.settled() &&
           list_->items().rowOf(desktop::PlanItem::Kind::row, bench::cachedRoomId(opened_.rooms() - 1)) >= 0;
  }
  const desktop::RoomListItems& items() const { return list_->items(); }

 private:
  bench::CachedRoomsModel opened_;
  const corvane::app::look::CurrentAppearance appearance_;  // the list paints in the palette installed
  std::shared_ptr<desktop::AppModelFacts> facts_;
  std::shared_ptr<desktop::ComponentModel> components_;
  desktop::AppModelShell shell_;
  std::unique_ptr<desktop::RoomListView> list_;
};

void BM_OpeningWithTheRoomListOfAThousandRoomsAgainstTheModelAlone(benchmark::State& state) {
  constexpr std::size_t kRooms = 1'000;
  CountingExecutor main;
  Clock::duration aloneTime{};
  Clock::duration listedTime{};
  std::size_t notifications = 0;
  std::size_t plans = 0;
  std::size_t rows = 0;
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto alone = std::make_unique<bench::CachedRoomsModel>(kRooms, &main);
    auto listed = std::make_unique<ListedModel>(kRooms, main);
    const std::size_t plansBefore = listed->items().plansTaken();
    const std::size_t rowsBefore = listed->items().rowsChanged();
    state.ResumeTiming();
    // Each in turn goes first, so that neither always finds the heap the other left.
    bool aloneSettled = false;
    bool listedSettled = false;
    const auto openAlone = [&] {
      const auto start = Clock::now();
      alone->start();
      aloneSettled = runUntilSettled(main, [&alone] { return alone->settled(); });
      aloneTime += Clock::now() - start;
    };
    const auto openListed = [&] {
      const auto start = Clock::now();
      listed->opened().start();
      listedSettled = runUntilSettled(main, [&listed] { return listed->settled(); });
      listedTime += Clock::now() - start;
    };
    if (++round % 2 == 1) {
      openAlone();
      openListed();
    } else {
      openListed();
      openAlone();
    }
    state.PauseTiming();
    if (!aloneSettled || !listedSettled) {
      state.SkipWithError("an opening did not fill every room");
      break;
    }
    notifications = listed->opened().notifications();
    plans = listed->items().plansTaken() - plansBefore;
    rows = listed->items().rowsChanged() - rowsBefore;
    listed.reset();
    alone.reset();
    (void)runUntilSettled(main, [] { return true; });
    state.ResumeTiming();
  }
  state.counters["ratio"] =
      aloneTime.count() > 0 ? static_cast<double>(listedTime.count()) / static_cast<double>(aloneTime.count()) : 0.0;
  state.counters["notifications"] = static_cast<double>(notifications);
  state.counters["plans"] = static_cast<double>(plans);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpeningWithTheRoomListOfAThousandRoomsAgainstTheModelAlone)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
