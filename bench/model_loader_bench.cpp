// The history loader filling 1,000 rooms from the device's cache (a session that answers at once,
// every cache reaching its room's head), against calling cachedHistory for the same rooms in a
// plain loop. The counter "ratio" is the loader's time over the loop's, both measured in the same
// run: ./build/bench/corvane_model_bench --benchmark_filter=Loader
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/kit/signin/tests/FakeSignIn.h"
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

constexpr int kLoaderRooms = 1'000;
// Used both as the last cached seq and as the head in each room summary. Keep the two equal: a
// head beyond the cache would leave the loader with messages the cache cannot supply.
constexpr std::uint64_t kCachedPerRoom = 20;

// The caches, the summaries and the plain loop all take their ids from here, so a lookup in the
// session finds its room.
std::string loaderRoomId(int index) { return "room-" + std::to_string(index); }

// A session whose cache holds every room's history up to its head, answered at once.
class CachedSession final : public bridge::testing::ChatSessionStub {
 public:
  // All 1,000 x 20 = 20,000 messages are made up front, so the timed parts only read them.
  CachedSession() {
    for (int i = 0; i < kLoaderRooms; ++i) {
      bridge::CachedHistory history;
      for (std::uint64_t seq = 1; seq <= kCachedPerRoom; ++seq) {
        bridge::ChatMessage made = fixture::message(seq, "alice", "m" + std::to_string(seq), fixture::text("hello"));
        made.room = loaderRoomId(i);
        history.messages.push_back(std::move(made));
      }
      // The seqs run from 1 to 20 without gaps, so the history is complete up to this one.
      history.upTo = kCachedPerRoom;
      caches.emplace(loaderRoomId(i), std::move(history));
    }
  }
  // The room is taken by value so that the coroutine owns it. The history is copied out of the
  // map, which leaves the cache full for later rounds, and the loader and the plain loop both pay
  // for that copy. An unknown room throws from at().
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override {
    const bridge::CachedHistory answer = caches.at(room);
    co_return answer;
  }
  async::Task<bridge::KeysNeed> need() override { co_return bridge::KeysNeed::ready; }
  // The session lists no rooms; the loader learns of them from the summaries the benchmark passes
  // to noteRoomHeads.
  async::Task<std::string> listRooms() override { co_return std::string("[]"); }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { return {}; }
  std::string deviceId() override { return "dev-bench"; }
  std::string userId() override { return "alice"; }
  bool connected() override { return false; }
  void shutdown() override {}

  std::map<std::string, bridge::CachedHistory> caches;
};

// The baseline: awaits one room after another and adds up the messages read, 20,000 for a full
// pass. It runs detached, so it takes its arguments by value and shares ownership of the session
// and the counter, keeping them alive in the coroutine itself.
async::Task<void> readEveryCache(std::shared_ptr<CachedSession> session, std::vector<std::string> rooms,
                                 std::shared_ptr<std::size_t> read) {
  for (const std::string& room : rooms) {
    const bridge::CachedHistory history = co_await session->cachedHistory(room);
    *read += history.messages.size();
  }
}

// Opens a model on the cached session, then in each round times the loader filling all rooms and
// the plain loop reading the same caches. Both run on the same manual executor.
void BM_LoaderFillingRoomsFromCacheAgainstAPlainLoop(benchmark::State& state) {
  kit::testing::StoreFixture stores;
  kit::testing::ManualExecutor main;
  async::ManualTimerSource timers;
  const auto session = std::make_shared<CachedSession>();
  model::AppModelServices services;
  services.makeSignIn = [](model::Audience) { return std::make_shared<corvane::app::bench::BenchSignIn>(true); };
  // The transport factory holds the timers and the stores by reference. Both are declared before
  // the model, so they are still there when it is destroyed, also on the early return below.
  services.makeTransport = [&timers, &stores](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
    return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                std::make_shared<corvane::app::bench::BenchSilentHttp>(),
                                                kit::ClientIdentity::current(), timers, stores.clock);
  };
  // Whatever it is asked to open, this answers with the one shared session, so the loader and the
  // plain loop read the same object.
  services.openSession =
      [session](std::string, std::shared_ptr<bridge::NativeTransport>, std::shared_ptr<bridge::NativeStore>,
                std::shared_ptr<bridge::NativeEvents>, std::shared_ptr<bridge::NativeUploads>,
                bool) -> async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> { co_return session; };
  services.makeSocket = [](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
    return std::make_shared<corvane::app::bench::BenchIdleSocket>();
  };
  services.stores = std::make_shared<kit::DeviceStores>(stores.settings());
  services.defaults = stores.defaults;
  services.lock = std::make_shared<corvane::app::bench::BenchLock>();
  services.main = &main;
  services.pool = &main;
  // The deleter does nothing because the timers belong to this stack frame.
  services.timers = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
  services.clock = stores.clock;
  auto appModel = std::make_unique<model::AppModel>(std::move(services));
  // start() is a coroutine on the manual executor, so the drain is what carries it forward. The
  // phase can only be judged after it.
  async::spawnDetached(main, appModel->start());
  main.drain();
  if (appModel->phase() != model::AppModel::Phase::ready) {
    state.SkipWithError("the model did not open its session");
    return;
  }

  std::vector<model::RoomSummary> rooms;
  std::vector<std::string> roomIds;
  for (int i = 0; i < kLoaderRooms; ++i) {
    // The head is kCachedPerRoom, the same seq the cache reaches, so the cache alone can fill the
    // room.
    rooms.push_back(model::RoomSummary{loaderRoomId(i), model::RoomType::group, "full", "active", std::nullopt, 1,
                                       kCachedPerRoom, std::nullopt, std::nullopt});
    roomIds.push_back(loaderRoomId(i));
  }

  double loaderSeconds = 0;
  double loopSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The loader's state and the logs are both cleared, untimed, so that each round fills the
    // rooms afresh instead of meeting those of the round before.
    appModel->loader().reset();
    model::testing::seed(*appModel).histories().logs.set({});
    state.ResumeTiming();
    const auto loaderStart = std::chrono::steady_clock::now();
    // The clock covers both the call that hands over the heads and the drain that runs the loads
    // it queued.
    appModel->loader().noteRoomHeads(rooms);
    main.drain();
    loaderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - loaderStart).count();
    // Looks at the last room only, room-999, as a sample of the whole fill. A model that has no
    // load entry for it would throw from at().
    if (appModel->loads().at(roomIds.back()).status != model::RoomLoad::Status::cached) {
      state.SkipWithError("a room was not filled from the cache");
      break;
    }

    // The plain loop is kept out of the benchmark's reported time and enters the ratio only,
    // through its own clock.
    state.PauseTiming();
    const auto loopStart = std::chrono::steady_clock::now();
    auto read = std::make_shared<std::size_t>(0);
    // Running the loop as a coroutine on the same executor gives the baseline the same kind of
    // task and drain costs, so the ratio shows the loader's own work.
    async::spawnDetached(main, readEveryCache(session, roomIds, read));
    main.drain();
    loopSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
    // Using the sum keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(*read);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLoaderRooms);
  state.counters["ratio"] = loopSeconds > 0 ? loaderSeconds / loopSeconds : 0;
  // The session is closed before the model goes, and the last drain runs what either step queued
  // while the executor, timers and stores still exist.
  appModel->resetSession();
  appModel.reset();
  main.drain();
}

}  // namespace

BENCHMARK(BM_LoaderFillingRoomsFromCacheAgainstAPlainLoop)->Unit(benchmark::kMillisecond);
