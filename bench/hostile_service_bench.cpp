// What a hostile service costs the chat client beside a normal answer of the same kind, in time
// and in peak heap (the counter "peak_MiB"), against the in-process service. Argument 0 is the
// normal input, 1 the hostile one:
// - a history reading: 100 pages of one record each, or empty pages whose cursor grows for ever;
// - 100,000 record frames (second argument; 10,000 for a quicker look): all for one room, or each
//   for a room id of its own;
// - a "missing" answer naming this person's key once, or 10,000 times;
// - a rotating commit: with the room's own member keys, or with 5,000 invented people beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "account/account_texts.h"
#include "account/memory_store.h"
#include "async/testing/test_loop.h"
#include "bench_must.h"
#include "chat/chat_client.h"
#include "chat/testing/recording_hosts.h"
#include "counting_allocator.h"
#include "devservice/logic/utc_text.h"
#include "devservice/testing/chat_socket.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/membership_key.h"
#include "keys/signing.h"

namespace corvane::chat {
namespace {

using bench::must;
using devservice::testing::ChatLink;
using devservice::testing::TestService;

// Runs a real chat client against an in-process service and measures single client operations
// while the service gives normal or excessive answers. All benchmarks share one HostileWorld,
// built on first use, so what one leaves behind in the client or the service is there for the
// next. Each sets up its answer or frames, then drives the client's tasks through run or run_void,
// which turn the event loop and the socket link by turns until the task is done.
constexpr double kServiceMiB = 1024.0 * 1024.0;

// Alice's client on the service, in the group of the rooms "founded" and "normal", with Bob's
// records logged in "normal".
struct HostileWorld {
  // Members are destroyed from the last to the first, so the link goes before the client, and both
  // go before the loop and the service declared above them. Keep that order.
  TestService test;
  async::testing::TestLoop loop;
  std::shared_ptr<account::MemoryStore> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<testing::RecordingEvents> events = std::make_shared<testing::RecordingEvents>();
  std::shared_ptr<ChatClient> alice;
  std::unique_ptr<ChatLink> link;
  std::string one_room_frame;

  void settle(const async::testing::LoopFutureBase& future) {
    // A task may wait on the loop or on frames from the socket, so each round serves both. The
    // limit turns a task that never finishes into an abort instead of a hang.
    for (int round = 0; round < 100'000 && !future.ready(); ++round) {
      loop.run_until_idle();
      // There is no link yet while the constructor opens the client.
      if (link) link->pump();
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

  HostileWorld() {
    test.service().add_room({"founded", {"alice"}, "full"});
    test.service().add_room({"normal", {"alice", "bob"}, "full"});
    test.service().add_room({"endless", {"alice", "bob"}, "full"});
    alice = must(run(ChatClient::open("corvane", test.transport_for("alice"), store, events,
                                      std::make_shared<testing::NoUploads>(), false)));
    link = std::make_unique<ChatLink>(test.shared(), alice);
    if (!link->connect(run(alice->connect_query()))) std::abort();
    {
      // The lock is held from reading the member keys until the commit is submitted, and the block
      // ends so that it is released before a benchmark locks this room again.
      RoomLock held = must(run(alice->lock_room("founded")));
      MemberKeys keys = run(alice->peers().member_keys("founded"));
      PreparedCommit founding =
          must(run(held.engine().start_group(std::nullopt, {}, std::move(keys), test.clock().now_ms())));
      must(run(alice->submit_commit(held.room, std::move(founding))));
    }
    // One record to a page makes the 100 records below 100 pages. The setting stays for the life
    // of the world.
    test.service().set_record_page_size(1);
    for (int i = 0; i < 100; ++i) {
      // The records carry the client's own device id and user name, with ids m0 to m99.
      test.service().log_message("normal", {0, alice->device_id(), "alice", "m" + std::to_string(i), "AAAA"});
    }
    // With this many empty pages the log has no end that a reader could reach, so a reading stops
    // only if the client gives up.
    test.service().set_empty_pages("endless", UINT64_MAX);
    json::Value::Object frame{{"at", devservice::utc_text(test.clock().now_ms())},
                              {"epoch", 0u},
                              {"msgId", "m"},
                              {"record", "AAAA"},
                              {"room", "normal"},
                              {"sender", "device-ghost"},
                              {"seq", 1u},
                              {"type", "record"},
                              {"user", "bob"}};
    // Kept as text because the room id benchmark makes its frames by replacing the room member in
    // it.
    one_room_frame = json::to_json(json::Value(std::move(frame)));
  }
};

HostileWorld& hostile_world() {
  // Benchmarks call this before their timed loop, so building the world is never part of a
  // measurement.
  static HostileWorld built;
  return built;
}

template <class Call>
void measure_service_case(benchmark::State& state, Call call) {
  size_t peak = 0;
  for (auto _ : state) peak = std::max(peak, bench::peak_heap_of(call));
  state.counters["peak_MiB"] = static_cast<double>(peak) / kServiceMiB;
}

void BM_Hostile_HistoryPages(benchmark::State& state) {
  HostileWorld& w = hostile_world();
  const std::string room = state.range(0) == 0 ? "normal" : "endless";
  measure_service_case(state, [&] {
    auto read = w.run(w.alice->history(room, 0));
    // The result is checked here, since the two cases must end differently: the normal log has to
    // read in full, and the endless one has to be given up with an error. Otherwise the times
    // would not mean what they seem to.
    if (state.range(0) == 0 && !read) state.SkipWithError("the normal log did not read");
    if (state.range(0) == 1 && read) state.SkipWithError("endless pages ended a reading");
  });
}
BENCHMARK(BM_Hostile_HistoryPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_RoomIds(benchmark::State& state) {
  HostileWorld& w = hostile_world();
  const auto count = static_cast<int>(state.range(1));
  std::vector<std::string> frames;
  frames.reserve(static_cast<std::size_t>(count));
  // The frames are made ahead, so that copying and editing the text is not measured.
  for (int i = 0; i < count; ++i) {
    std::string frame = w.one_room_frame;
    if (state.range(0) == 1) {
      const std::string from = R"("room":"normal")";
      // Frame 7 gets the room id flood-7. The search needs the exact text that to_json writes,
      // with no space after the colon; if it were not found, replace would throw.
      frame.replace(frame.find(from), from.size(), R"("room":"flood-)" + std::to_string(i) + "\"");
    }
    frames.push_back(std::move(frame));
  }
  measure_service_case(state, [&] {
    // Every frame is handed over before process runs, so whatever the client holds for the waiting
    // backlog counts towards the peak.
    for (const std::string& frame : frames) w.alice->receive(frame);
    w.run_void(w.alice->process());
  });
  // Counts all engines loaded in the shared client, including those from earlier benchmarks, so
  // compare it between runs: a jump near the number of frames would mean one engine for each room
  // id.
  state.counters["engines"] =
      static_cast<double>(w.alice->engines().loaded_count());
}
// One iteration each, because the client keeps its state: a second pass would send it the same
// frames again and time a different case.
BENCHMARK(BM_Hostile_RoomIds)
    ->Args({0, 10'000})
    ->Args({1, 10'000})
    ->Args({0, 100'000})
    ->Args({1, 100'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Hostile_RepeatedEnvelopeEntries(benchmark::State& state) {
  HostileWorld& w = hostile_world();
  const devservice::HttpResponse keys = w.test.service().handle(
      "GET", "/rooms/founded/member-keys", {{"Authorization", "Bearer " + *w.test.service().sign_in("alice")}},
      std::nullopt);
  json::Value published = must(json::parse_json_value(keys.body));
  const json::Value* published_keys = published.find("keys");
  const json::Value::Array* key_list = published_keys != nullptr ? published_keys->as_array() : nullptr;
  // The answer is built from a key that the service really published, so without one there is
  // nothing to repeat.
  if (key_list == nullptr || key_list->empty() || key_list->front().as_object() == nullptr) {
    state.SkipWithError("the service published no member key");
    return;
  }
  json::Value::Object entry = *key_list->front().as_object();
  json::Value::Array generations;
  generations.emplace_back(std::uint64_t{0});
  // A missing entry is the published key with the generations it lacks, here only generation 0.
  entry.insert_or_assign("generations", json::Value(std::move(generations)));
  json::Value::Array missing;
  const int count = state.range(0) == 0 ? 1 : 10'000;
  // The copies are identical, so 10,000 entries still ask for one envelope's worth of work.
  for (int i = 0; i < count; ++i) missing.emplace_back(entry);
  json::Value::Object body;
  body.emplace("missing", std::move(missing));
  w.test.service().set_missing_answer("founded", json::to_json(json::Value(std::move(body))));
  measure_service_case(state, [&] {
    RoomLock held = must(w.run(w.alice->lock_room("founded")));
    must(w.run(w.alice->fill_envelopes(held.room)));
  });
  // The world is shared, so the set answer is taken away again; left in place, it would reach
  // later operations on this room.
  w.test.service().set_missing_answer("founded", std::nullopt);
}
BENCHMARK(BM_Hostile_RepeatedEnvelopeEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// {"keys":[...]} with the service's own answer and `invented` self-signed people beside it.
std::string member_keys_with_invented(HostileWorld& w, int invented) {
  const devservice::HttpResponse keys = w.test.service().handle(
      "GET", "/rooms/founded/member-keys", {{"Authorization", "Bearer " + *w.test.service().sign_in("alice")}},
      std::nullopt);
  json::Value published = must(json::parse_json_value(keys.body));
  // The service's own keys come first and stay unchanged, so the room's real member is still in
  // the answer.
  json::Value::Array list = *published.find("keys")->as_array();
  for (int i = 0; i < invented; ++i) {
    const std::string user = "invented-" + std::to_string(i);
    const keys::MembershipSecret made = must(keys::new_membership_key(1, false));
    const std::string public_text = keys::to_b64url(made.public_key);
    const std::string signing_text = keys::to_b64url(must(keys::membership_signing_key(made)));
    // The signed text must use the same user, keys and version 1 as the entry below. Then the
    // signature holds, and the client cannot drop an invented person for a bad one.
    const std::string text = account::membership_key_bytes("corvane", "org-1", user, public_text, signing_text, 1);
    json::Value::Object key{{"user", user},
                            {"version", 1u},
                            {"publicKey", public_text},
                            {"signingKey", signing_text},
                            {"signedBy", user},
                            {"sig", keys::to_b64url(must(keys::sign(made.sign_seed.view(), crypto::as_bytes(text))))}};
    list.emplace_back(std::move(key));
  }
  json::Value::Object body;
  body.emplace("keys", std::move(list));
  return json::to_json(json::Value(std::move(body)));
}

void BM_Hostile_InventedPeople(benchmark::State& state) {
  HostileWorld& w = hostile_world();
  // Making 5,000 key pairs and signatures is slow, so it is done once, outside the timing.
  const std::string answer = member_keys_with_invented(w, state.range(0) == 0 ? 0 : 5'000);
  measure_service_case(state, [&] {
    // Applies to the next request only, so it is set again in each iteration. The normal case goes
    // through it too, with no one invented, which keeps both cases on the same path.
    w.test.service().fail_next("/rooms/founded/member-keys", 200, answer);
    RoomLock held = must(w.run(w.alice->lock_room("founded")));
    // A false result means that no commit was made, and the time would be worthless. Each
    // iteration does commit, so the group moves on from one to the next.
    if (!must(w.run(w.alice->commit_room(held.room, {}, true)))) std::abort();
  });
}
BENCHMARK(BM_Hostile_InventedPeople)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::chat
