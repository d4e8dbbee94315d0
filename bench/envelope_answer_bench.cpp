// What one envelope answer of junk costs the chat client, against the in-process service acting as
// a hostile one could: 1,000 or 10,000 room keys of its choosing for one generation, each sealed to
// Alice's published membership key, as anyone who knows that key can seal them. The first argument
// is the number of keys; the second 0 for the answer opened by a room that holds none of them, 1 for
// the same answer again. Counters: the keys the room then holds of that generation, and the peak
// heap of the opening.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "account/memory_store.h"
#include "async/testing/test_loop.h"
#include "bench_must.h"
#include "chat/chat_client.h"
#include "chat/testing/recording_hosts.h"
#include "counting_allocator.h"
#include "crypto/random.h"
#include "devservice/testing/chat_socket.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "keys/base64.h"
#include "room/envelope.h"
#include "room/numbers.h"

namespace corvane::chat {
namespace {

using bench::must;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::uint64_t kJunkGeneration = 7;

// Alice's client on the service, connected, with the room "junk" that she belongs to.
struct JunkWorld {
  devservice::testing::TestService test;
  async::testing::TestLoop loop;
  std::shared_ptr<account::MemoryStore> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<ChatClient> alice;
  std::unique_ptr<devservice::testing::ChatLink> link;

  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    for (int round = 0; round < 100'000 && !future.ready(); ++round) {
      loop.run_until_idle();
      if (link) link->pump();
    }
    if (!future.ready()) std::abort();
    return std::move(future.take().value());
  }

  JunkWorld() {
    test.service().add_room({"junk", {"alice"}, "full"});
    alice = must(run(ChatClient::open("corvane", test.transport_for("alice"), store,
                                      std::make_shared<testing::RecordingEvents>(),
                                      std::make_shared<testing::NoUploads>(), false)));
    link = std::make_unique<devservice::testing::ChatLink>(test.shared(), alice);
    if (!link->connect(run(alice->connect_query()))) std::abort();
  }

  // {"envelopes":[...]}: `count` keys of the service's choosing for kJunkGeneration, each sealed
  // to Alice's published membership key.
  const std::string& junk_answer(int count) {
    if (const auto found = answers.find(count); found != answers.end()) return found->second;
    const devservice::HttpResponse keys = test.service().handle(
        "GET", "/rooms/junk/member-keys", {{"Authorization", "Bearer " + *test.service().sign_in("alice")}},
        std::nullopt);
    const json::Value published = must(json::parse_json_value(keys.body));
    const json::Value& key = published.find("keys")->as_array()->front();
    const std::uint64_t version = *key.find("version")->as_unsigned();
    const crypto::Bytes public_key = *keys::from_b64url(*key.find("publicKey")->as_text());
    std::string body = R"({"envelopes":[)";
    for (int i = 0; i < count; ++i) {
      const crypto::SecretBytes chosen = crypto::random_bytes(32);
      const crypto::Bytes sealed =
          must(room::seal_envelope(public_key, {"junk", "alice", kJunkGeneration, version}, chosen.view()));
      body += (i == 0 ? "" : ",") + std::string(R"({"user":"alice","version":)") + std::to_string(version) +
              R"(,"generation":)" + std::to_string(kJunkGeneration) + R"(,"sealed":")" + keys::to_b64url(sealed) +
              R"("})";
    }
    return answers.emplace(count, body + "]}").first->second;
  }

  std::map<int, std::string> answers;
};

JunkWorld& junk_world() {
  static JunkWorld built;
  return built;
}

void BM_JunkEnvelopeAnswer(benchmark::State& state) {
  JunkWorld& w = junk_world();
  const bool again = state.range(1) == 1;
  const std::string& answer = w.junk_answer(static_cast<int>(state.range(0)));
  RoomLock locked = must(w.run(w.alice->lock_room("junk")));
  // The room as before any envelope: nothing stored, its engine loaded afresh.
  const auto forget_the_keys = [&] {
    must(w.store->remove("room:junk:core"));
    must(locked.engine().reload());
  };
  const auto open_the_answer = [&] {
    w.test.service().fail_next("/rooms/junk/envelopes", 200, answer);
    static_cast<void>(must(w.run(w.alice->open_envelopes(locked.room))));
  };
  forget_the_keys();
  if (again) open_the_answer();
  std::size_t peak = 0;
  for (auto _ : state) {
    if (!again) {
      state.PauseTiming();
      forget_the_keys();
      state.ResumeTiming();
    }
    peak = std::max(peak, bench::peak_heap_of(open_the_answer));
  }
  const auto& archives = locked.engine().room().keys().archives;
  const auto held = archives.find(room::Generation{kJunkGeneration});
  state.counters["keys_held"] = static_cast<double>(held == archives.end() ? 0 : held->second.size());
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}
BENCHMARK(BM_JunkEnvelopeAnswer)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({1'000, 1})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::chat
