#pragma once
// The parts the conversation's feature objects read and write, without a model: the keyed changes,
// the room directory, the histories and the outbox, over a session the test puts in
// (StandAloneSession.h); the main executor and the pool are drained by the test. Also a core that
// plays the conversation's calls and notes each.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AppModelServices.h"
#include "app/model/ModelChanges.h"
#include "app/model/PendingOutbox.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomHistories.h"
#include "app/model/testing/StandAloneSession.h"

namespace corvane::app::model::testing {

class ConversationCore final : public bridge::testing::ChatSessionStub {
 public:
  // Each call, as "queue r1", "flush", "createRoom dm", "cache r1", "history r1 5".
  std::vector<std::string> calls;
  std::optional<bridge::NativeError> refusal;  // queue and createRoom fail with it
  std::map<std::string, bridge::CachedHistory> caches;
  std::map<std::string, std::vector<bridge::ChatMessage>> histories;
  std::string madeRoom = "new-room";
  // What each room was made with: "<members json> <history mode>".
  std::vector<std::string> madeWith;

  std::string userId() override { return "alice"; }
  bridge::QueuedMessage queue(const std::string& room, const std::string& payload) override {
    calls.push_back("queue " + room);
    if (refusal) throw *refusal;
    return {room, "q" + std::to_string(++queued_), payload, 0};
  }
  async::Task<std::uint32_t> flushOutbox() override {
    calls.emplace_back("flush");
    co_return 0;
  }
  async::Task<std::string> createRoom(std::string kind, std::string membersJson, std::optional<std::string> historyMode,
                                      std::optional<std::string>) override {
    calls.push_back("createRoom " + kind);
    madeWith.push_back(membersJson + " " + historyMode.value_or("-"));
    if (refusal) throw *refusal;
    co_return madeRoom;
  }
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override {
    calls.push_back("cache " + room);
    co_return caches[room];
  }
  async::Task<std::vector<bridge::ChatMessage>> history(std::string room, std::uint64_t after) override {
    calls.push_back("history " + room + " " + std::to_string(after));
    co_return histories[room];
  }

 private:
  int queued_ = 0;
};

class StandAloneParts final : private FieldObserver {
 public:
  StandAloneParts() {
    services.main = &main;
    services.pool = &pool;
    services.timers = timers;
    services.clock = std::make_shared<kit::SystemClock>();
    services.monotonic = monotonic;
  }
  // What still waits (the outbox's watch) ends with the session, before the parts go.
  ~StandAloneParts() override {
    session.scope->end();
    drain();
  }
  StandAloneParts(const StandAloneParts&) = delete;
  StandAloneParts& operator=(const StandAloneParts&) = delete;

  // Puts the core in as the open session.
  void open() { session.session = core; }
  // Runs what the main executor and the pool were given, until neither has more.
  void drain() {
    for (int round = 0; round < 16; ++round) {
      main.drain();
      pool.drain();
    }
  }

  static bridge::ChatMessage message(const std::string& room, std::uint64_t seq, const std::string& user) {
    bridge::ChatMessage made{room, seq, 1, "dev-x", user, "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             std::nullopt};
    made.payloadJson = R"({"kind":"message","text":"hi"})";
    return made;
  }

  kit::testing::ManualExecutor main;
  kit::testing::ManualExecutor pool;
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  std::shared_ptr<kit::ManualMonotonicClock> monotonic = std::make_shared<kit::ManualMonotonicClock>();
  AppModelServices services;
  StandAloneSession session;
  std::shared_ptr<ConversationCore> core = std::make_shared<ConversationCore>();
  ModelChanges changes{main};
  RoomDirectory directory{*this, changes};
  RoomHistories histories{*this, changes, main};
  PendingOutbox outbox{*this, changes};

 private:
  void fieldChanged(AppField) override {}
};

// Runs `task` on the main executor and what it leads to; its answer, none while it waits.
template <class T>
std::shared_ptr<std::optional<T>> started(StandAloneParts& parts, async::Task<T> task) {
  auto answer = std::make_shared<std::optional<T>>();
  auto keeping = [](async::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
    into->emplace(co_await std::move(inner));
  };
  async::spawnDetached(parts.main, keeping(std::move(task), answer));
  parts.drain();
  return answer;
}

}  // namespace corvane::app::model::testing
