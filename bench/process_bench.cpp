// Incoming message frames worked off by the chat client's processing, against the in-process chat
// service, beside opening the same records directly: 1,000 records of one room from one other
// device. The difference is what processing adds per frame: reading the frame, the queue, the
// room's lock, the cursor write and the event.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/memory_store.h"
#include "async/testing/test_loop.h"
#include "bench_must.h"
#include "chat/chat_client.h"
#include "chat/store_access.h"
#include "chat/testing/recording_hosts.h"
#include "devservice/logic/utc_text.h"
#include "devservice/testing/chat_socket.h"
#include "devservice/testing/test_service.h"
#include "json/write.h"

namespace corvane::chat {
namespace {

using bench::must;
using devservice::testing::ChatLink;
using devservice::testing::TestService;

constexpr int kRecords = 1'000;
const std::string kRoom = "r1";
const std::string kPayload = R"({"kind":"message","text":"a line of an ordinary conversation"})";

// Counts what it is told, so that the events cost the same in every round.
class CountingEvents final : public Events {
 public:
  void event(ClientEvent event) override {
    if (std::holds_alternative<ClientEvent::Message>(event.value)) {
      ++messages;
    } else {
      ++others;
    }
  }
  std::size_t messages = 0;
  std::size_t others = 0;
};

struct Device {
  std::shared_ptr<account::MemoryStore> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<CountingEvents> events = std::make_shared<CountingEvents>();
  std::shared_ptr<ChatClient> client;
  std::unique_ptr<ChatLink> link;
};

// Alice and Bob in one room's group on the service, and records of Bob's as frames and as logged
// records.
struct World {
  TestService test;
  async::testing::TestLoop loop;
  Device alice;
  Device bob;
  std::vector<std::string> frames;
  std::vector<LoggedRecord> records;

  // Runs the loop, handing each client the service's frames, until `future` is ready.
  void settle(const async::testing::LoopFutureBase& future) {
    for (int round = 0; round < 1000 && !future.ready(); ++round) {
      loop.run_until_idle();
      for (Device* device : {&alice, &bob}) {
        if (device->link) device->link->pump();
      }
    }
    if (!future.ready()) std::abort();
  }
  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    settle(future);
    return std::move(future.take().value());
  }
  void run_void(async::Task<void> task) {
    auto future = loop.spawn(std::move(task));
    settle(future);
  }

  void open(Device& device, const std::string& user) {
    device.client = must(run(ChatClient::open("corvane", test.transport_for(user), device.store, device.events,
                                              std::make_shared<testing::NoUploads>(), false)));
    device.link = std::make_unique<ChatLink>(test.shared(), device.client);
    if (!device.link->connect(run(device.client->connect_query()))) std::abort();
  }

  World() {
    test.service().add_room({kRoom, {"alice", "bob"}, "full"});
    open(alice, "alice");
    open(bob, "bob");

    // Alice founds the group with Bob's device; Bob joins from the Welcome the service sent him.
    {
      RoomLock held = must(run(alice.client->lock_room(kRoom)));
      std::vector<crypto::Bytes> adds = run(alice.client->claim_key_packages(kRoom, "bob"));
      MemberKeys keys = run(alice.client->peers().member_keys(kRoom));
      PreparedCommit founding =
          must(run(held.engine().start_group(std::nullopt, std::move(adds), std::move(keys), test.clock().now_ms())));
      must(run(alice.client->submit_commit(held.room, std::move(founding))));
    }
    bob.link->pump();
    const std::vector<RoomFrame> queued = bob.client->queued(kRoom);
    if (queued.empty() || !std::holds_alternative<WelcomeFrame>(queued.back())) std::abort();
    RoomLock bobs = must(run(bob.client->lock_room(kRoom)));
    if (!must(run(bob.client->join_welcome(bobs.room, std::get<WelcomeFrame>(queued.back()))))) std::abort();

    const std::string at = devservice::utc_text(test.clock().now_ms());
    for (int i = 0; i < kRecords; ++i) {
      const std::string msg_id = "msg-" + std::to_string(i);
      const auto seq = static_cast<std::uint64_t>(i + 2);
      auto [epoch, record] = must(bobs.engine().encrypt(msg_id, crypto::as_bytes(std::string_view(kPayload))));
      json::Value::Object frame{{"at", at},         {"epoch", epoch},   {"msgId", msg_id},
                                {"record", record}, {"room", kRoom},    {"sender", bob.client->device_id()},
                                {"seq", seq},       {"type", "record"}, {"user", "bob"}};
      frames.push_back(json::to_json(json::Value(std::move(frame))));
      records.push_back(
          LoggedRecord{seq, "record", epoch, bob.client->device_id(), "bob", msg_id, record, at, std::nullopt});
    }
  }
};

World& world() {
  static World built;
  return built;
}

// Each round starts from a room whose cursor was never written, as a new batch would.
void forget_cursor(World& w) { must(stored::remove(*w.alice.store, "room:" + kRoom + ":cursor")); }

// Opens every record in one go; how many gave a payload.
async::Task<std::size_t> open_all(std::shared_ptr<ChatClient> client, std::shared_ptr<LockedEngine> room,
                                  const std::vector<LoggedRecord>* records) {
  std::size_t readable = 0;
  for (const LoggedRecord& record : *records) {
    auto message = co_await client->open_record(room, record);
    if (message && message->payload) ++readable;
  }
  co_return readable;
}

void BM_Process_1000MessageFrames(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    forget_cursor(w);
    w.alice.events->messages = 0;
    state.ResumeTiming();
    for (const std::string& frame : w.frames) w.alice.client->receive(frame);
    w.run_void(w.alice.client->process());
    if (w.alice.events->messages != static_cast<std::size_t>(kRecords)) state.SkipWithError("a frame did not open");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Process_1000MessageFrames)->Unit(benchmark::kMillisecond);

// The baseline: the same records opened one after the other under the room's lock, nothing else.
void BM_OpenRecord_SameRecords(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    RoomLock held = must(w.run(w.alice.client->lock_room(kRoom)));
    const std::size_t readable = w.run(open_all(w.alice.client, held.room, &w.records));
    if (readable != w.records.size()) state.SkipWithError("a record did not open");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OpenRecord_SameRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::chat
