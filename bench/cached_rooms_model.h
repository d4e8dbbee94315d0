#pragma once
// A signed-in model whose session lists N rooms, each cached on the device up to its head, and
// answers at once: on its own manual executor its opening (refresh, seeding, loader) runs to its end
// in one drain; on the application's executor, as the event loop runs. The benchmarks of the
// opening at scale share it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModel.h"
#include "app/model/testing/chat_messages.h"
#include "bench/model_bench_fakes.h"

namespace corvane::app::bench {

inline constexpr std::uint64_t kCachedLinesPerRoom = 20;

inline std::string cachedRoomId(std::size_t index) { return "room-" + std::to_string(index); }

inline bridge::ChatMessage cachedRoomLine(const std::string& room, std::uint64_t seq, const std::string& user) {
  bridge::ChatMessage made =
      model::testing::message(seq, user, room + "-m" + std::to_string(seq), model::testing::text("hello"));
  made.room = room;
  return made;
}

// A session of `rooms` group rooms whose device cache holds each room's history up to its head.
class CachedRoomsSession final : public bridge::testing::ChatSessionStub {
 public:
  explicit CachedRoomsSession(std::size_t rooms) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t index = 0; index < rooms; ++index) {
      const std::string room = cachedRoomId(index);
      list.push_back({{"roomId", room},
                      {"type", "group"},
                      {"historyMode", "full"},
                      {"state", "active"},
                      {"epoch", 1},
                      {"lastSeq", kCachedLinesPerRoom}});
      bridge::CachedHistory history;
      for (std::uint64_t seq = 1; seq <= kCachedLinesPerRoom; ++seq) {
        history.messages.push_back(cachedRoomLine(room, seq, "bo"));
      }
      history.upTo = kCachedLinesPerRoom;
      pages.emplace(room, bridge::CachedPage{history.messages, kCachedLinesPerRoom, false});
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
    ++roomListsRead;
    const std::string answer = roomList;
    co_return answer;
  }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>&) override { return {}; }
  // Sending and reading answer at once: a queued message waits for the benchmark's outbox event.
  bridge::QueuedMessage queue(const std::string& room, const std::string& payload) override {
    return bridge::QueuedMessage{room, "bench-q" + std::to_string(++queued_), payload, 1};
  }
  async::Task<std::uint32_t> flushOutbox() override { co_return 0; }
  void markRead(const std::string&, std::uint64_t) override {}
  void typing(const std::string&) override {}
  std::string deviceId() override { return "dev-bench"; }
  std::string userId() override { return "alice"; }
  bool connected() override { return false; }
  void shutdown() override {}

  std::string roomList;
  std::map<std::string, bridge::CachedPage> pages;
  std::map<std::string, bridge::CachedHistory> caches;
  // How many times the room list was asked for.
  std::atomic<std::uint64_t> roomListsRead = 0;

 private:
  std::uint64_t queued_ = 0;
};

// The model over a CachedRoomsSession, counting the whole-field changes it sends. Whatever watches
// the model is attached between construction and the opening. Its main executor is `main`, or
// without one a manual executor of its own; its pool is `pool`, or without one the main executor.
class CachedRoomsModel {
 public:
  explicit CachedRoomsModel(std::size_t rooms, async::Executor* main = nullptr, async::Executor* pool = nullptr)
      : rooms_(rooms),
        main_(main != nullptr ? *main : manual_),
        pool_(pool != nullptr ? *pool : main_),
        session_(std::make_shared<CachedRoomsSession>(rooms)) {
    model::AppModelServices services;
    services.makeSignIn = [](model::Audience) { return std::make_shared<BenchSignIn>(true); };
    services.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                  std::make_shared<BenchSilentHttp>(), kit::ClientIdentity::current(),
                                                  timers_, stores_.clock);
    };
    const auto session = session_;
    services.openSession =
        [session](std::string, std::shared_ptr<bridge::NativeTransport>, std::shared_ptr<bridge::NativeStore>,
                  std::shared_ptr<bridge::NativeEvents>, std::shared_ptr<bridge::NativeUploads>,
                  bool) -> async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> { co_return session; };
    services.makeSocket = [](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
      return std::make_shared<BenchIdleSocket>();
    };
    services.stores = std::make_shared<kit::DeviceStores>(stores_.settings());
    services.defaults = stores_.defaults;
    services.lock = std::make_shared<BenchLock>();
    services.main = &main_;
    services.pool = &pool_;
    services.timers = std::shared_ptr<async::TimerSource>(&timers_, [](async::TimerSource*) {});
    services.clock = stores_.clock;
    model_ = std::make_unique<model::AppModel>(std::move(services));
    QObject::connect(model_.get(), &model::AppModel::changed, [this](model::AppField) { ++notifications_; });
  }
  ~CachedRoomsModel() {
    model_->resetSession();
    model_.reset();
    manual_.drain();
  }
  CachedRoomsModel(const CachedRoomsModel&) = delete;
  CachedRoomsModel& operator=(const CachedRoomsModel&) = delete;

  // Starts the model; the opening goes on as its executor runs.
  void start() { async::spawnDetached(main_, model_->start()); }
  // Starts the model on its manual executor and runs everything the opening starts (refresh,
  // loader) to its end.
  void open() {
    start();
    manual_.drain();
  }
  // Ready, with every room listed and its load over.
  bool settled() const {
    return model_->phase() == model::AppModel::Phase::ready && model_->rooms().size() == rooms_ &&
           model_->loads().size() == rooms_ &&
           model_->loads().at(cachedRoomId(rooms_ - 1)).status == model::RoomLoad::Status::cached;
  }
  std::size_t notifications() const { return notifications_; }
  std::size_t rooms() const { return rooms_; }
  std::uint64_t roomListsRead() const { return session_->roomListsRead; }
  model::AppModel& model() { return *model_; }
  async::Executor& main() { return main_; }
  const std::shared_ptr<kit::UserDefaults>& defaults() const { return stores_.defaults; }
  const std::shared_ptr<kit::testing::FixedClock>& clock() const { return stores_.clock; }
  kit::testing::ManualExecutor& manual() { return manual_; }

 private:
  std::size_t rooms_;
  kit::testing::StoreFixture stores_;
  kit::testing::ManualExecutor manual_;
  async::Executor& main_;
  async::Executor& pool_;
  async::ManualTimerSource timers_;
  std::shared_ptr<CachedRoomsSession> session_;
  std::unique_ptr<model::AppModel> model_;
  std::size_t notifications_ = 0;
};

}  // namespace corvane::app::bench
