// The model's changes at scale, each a ratio measured in one run:
// - opening the model over a device cache of 1,000 rooms against 2 rooms: the whole-field change
//   notifications the opening sends (counter "notifications") and its time (counter "ratio");
// - one message from someone else merged and told by the notification watch with 1,000 rooms
//   against 10 (counter "ratio"): the watch reads only the room and lines the change names.
// ./build/bench/corvane_model_bench --benchmark_filter=Keyed
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/desktop/shell/MessageNotificationWatch.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModel.h"
#include "app/model/testing/chat_messages.h"
#include "bench/model_bench_fakes.h"

namespace {

namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;
namespace bridge = corvane::app::bridge;
namespace desktop = corvane::app::desktop;
namespace fixture = corvane::app::model::testing;

constexpr std::uint64_t kCachedLines = 20;

std::string keyedRoomId(std::size_t index) { return "room-" + std::to_string(index); }

bridge::ChatMessage keyedLine(const std::string& room, std::uint64_t seq, const std::string& user) {
  bridge::ChatMessage made = fixture::message(seq, user, room + "-m" + std::to_string(seq), fixture::text("hello"));
  made.room = room;
  return made;
}

// A session of `rooms` rooms whose device cache holds each room's history up to its head,
// answered at once.
class KeyedSession final : public bridge::testing::ChatSessionStub {
 public:
  explicit KeyedSession(std::size_t rooms) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t index = 0; index < rooms; ++index) {
      const std::string room = keyedRoomId(index);
      list.push_back({{"roomId", room}, {"type", "group"}, {"historyMode", "full"}, {"state", "active"},
                      {"epoch", 1}, {"lastSeq", kCachedLines}});
      bridge::CachedHistory history;
      for (std::uint64_t seq = 1; seq <= kCachedLines; ++seq) history.messages.push_back(keyedLine(room, seq, "bo"));
      history.upTo = kCachedLines;
      pages.emplace(room, bridge::CachedPage{history.messages, kCachedLines, false});
      caches.emplace(room, std::move(history));
    }
    roomList = list.dump();
  }
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override {
    const bridge::CachedHistory answer = caches.at(room);
    co_return answer;
  }
  async::Task<bridge::CachedPage> cachedPage(std::string room, std::optional<std::uint64_t>, std::uint32_t) override {
    const bridge::CachedPage answer = pages.at(room);
    co_return answer;
  }
  async::Task<bridge::KeysNeed> need() override { co_return bridge::KeysNeed::ready; }
  async::Task<std::string> listRooms() override {
    const std::string answer = roomList;
    co_return answer;
  }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { return {}; }
  std::string deviceId() override { return "dev-bench"; }
  std::string userId() override { return "alice"; }
  bool connected() override { return false; }
  void shutdown() override {}

  std::string roomList;
  std::map<std::string, bridge::CachedPage> pages;
  std::map<std::string, bridge::CachedHistory> caches;
};

class KeyedIdleSocket final : public model::SessionSocket {
 public:
  void start() override {}
  void stop() override {}
  void reconnectNow() override {}
};

// The service answers nothing the model reads: people, preferences and flags stay as they are.
class KeyedSilentHttp final : public kit::HTTPTransport {
 public:
  async::Task<kit::HTTPResponse> send(kit::HTTPRequest) override { co_return kit::HTTPResponse{204, {}, {}}; }
};

// A signed-in model over a session of `rooms` rooms, counting the whole-field changes it sends.
class KeyedModel {
 public:
  explicit KeyedModel(std::size_t rooms) : session_(std::make_shared<KeyedSession>(rooms)) {
    model::AppModelServices services;
    services.makeSignIn = [](model::Audience) { return std::make_shared<corvane::app::bench::BenchSignIn>(true); };
    services.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                  std::make_shared<KeyedSilentHttp>(), kit::ClientIdentity::current(),
                                                  timers_, stores_.clock);
    };
    const auto session = session_;
    services.openSession =
        [session](std::string, std::shared_ptr<bridge::NativeTransport>, std::shared_ptr<bridge::NativeStore>,
                  std::shared_ptr<bridge::NativeEvents>, std::shared_ptr<bridge::NativeUploads>,
                  bool) -> async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> { co_return session; };
    services.makeSocket = [](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
      return std::make_shared<KeyedIdleSocket>();
    };
    services.stores = std::make_shared<kit::DeviceStores>(stores_.settings());
    services.defaults = stores_.defaults;
    services.lock = std::make_shared<corvane::app::bench::BenchLock>();
    services.main = &main_;
    services.pool = &main_;
    services.timers = std::shared_ptr<async::TimerSource>(&timers_, [](async::TimerSource*) {});
    services.clock = stores_.clock;
    model_ = std::make_unique<model::AppModel>(std::move(services));
    QObject::connect(model_.get(), &model::AppModel::changed, [this](model::AppField) { ++notifications_; });
  }
  ~KeyedModel() {
    watch_.reset();
    model_->resetSession();
    model_.reset();
    main_.drain();
  }
  KeyedModel(const KeyedModel&) = delete;
  KeyedModel& operator=(const KeyedModel&) = delete;

  // Starts the model and runs everything the opening starts (refresh, loader) to its end.
  void open() {
    async::spawnDetached(main_, model_->start());
    main_.drain();
  }
  bool settled(std::size_t rooms) const {
    return model_->phase() == model::AppModel::Phase::ready && model_->rooms().size() == rooms &&
           model_->loads().size() == rooms &&
           model_->loads().at(keyedRoomId(rooms - 1)).status == model::RoomLoad::Status::cached;
  }
  std::size_t notifications() const { return notifications_; }

  // One message from "bo" in the middle room, handled as an event and told at the turn's end.
  void notifyOneMessage(std::uint64_t round) {
    if (!watch_) {
      watch_ = std::make_unique<desktop::MessageNotificationWatch>(
          *model_, desktop::MessageNotificationWatch::Hooks{[this](const desktop::DesktopNotification&) { ++posted_; },
                                                            [] { return false; }, {}});
    }
    const std::string room = keyedRoomId(model_->rooms().size() / 2);
    model_->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{keyedLine(room, kCachedLines + 1 + round, "bo")}});
    main_.drain();
  }
  std::size_t posted() const { return posted_; }

 private:
  kit::testing::StoreFixture stores_;
  kit::testing::ManualExecutor main_;
  async::ManualTimerSource timers_;
  std::shared_ptr<KeyedSession> session_;
  std::unique_ptr<model::AppModel> model_;
  std::unique_ptr<desktop::MessageNotificationWatch> watch_;
  std::size_t notifications_ = 0;
  std::size_t posted_ = 0;
};

using KeyedClock = std::chrono::steady_clock;

double keyedRatio(KeyedClock::duration large, KeyedClock::duration small) {
  return small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
}

void BM_KeyedOpeningOverACacheOfAThousandRoomsAgainstTwo(benchmark::State& state) {
  KeyedClock::duration smallTime{};
  KeyedClock::duration largeTime{};
  std::size_t smallNotifications = 0;
  std::size_t largeNotifications = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto small = std::make_unique<KeyedModel>(2);
    auto large = std::make_unique<KeyedModel>(1'000);
    state.ResumeTiming();
    const auto start = KeyedClock::now();
    small->open();
    const auto middle = KeyedClock::now();
    large->open();
    largeTime += KeyedClock::now() - middle;
    smallTime += middle - start;
    state.PauseTiming();
    if (!small->settled(2) || !large->settled(1'000)) {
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
BENCHMARK(BM_KeyedOpeningOverACacheOfAThousandRoomsAgainstTwo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeyedOneMessageNotifiedWithAThousandRoomsAgainstTen(benchmark::State& state) {
  KeyedModel small(10);
  KeyedModel large(1'000);
  small.open();
  large.open();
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
