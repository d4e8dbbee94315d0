// Writing and reading back a 10,000-message history cache through the chat client, beside raw
// store puts and gets of the same chunk bytes: what the client adds is the JSON writing and
// reading of the chunks, the merge by seq, the key listing and the room's lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/memory_store.h"
#include "account/testing/fake_account_transport.h"
#include "async/testing/test_loop.h"
#include "chat/chat_client.h"
#include "chat/history.h"
#include "chat/testing/recording_hosts.h"
#include "groupbase/certificate.h"
#include "json/read.h"
#include "json/write.h"
#include "room_bench_devices.h"

namespace corvane::chat {
namespace {

using room::bench::bench_authority;
using room::bench::bench_device;
using room::bench::kNow;
using room::bench::must;

// Must stay a multiple of kCatchUp, because the incremental benchmark slices the history into full
// parts and the last slice has to end exactly at messages.end().
constexpr std::uint64_t kMessages = 10'000;
constexpr std::uint64_t kCatchUp = 100;  // messages per catch-up in the incremental writing
constexpr std::uint32_t kPage = 50;
const std::string kCacheRoom = "room-bench";

// Spawns the task, runs the loop until nothing is left to do and only then takes the result, so
// the task has to be able to finish without outside input. The value is moved into the return
// object; a failed result goes through must like the others here.
template <class T>
T run_on_loop(async::testing::TestLoop& loop, async::Task<T> task) {
  auto future = loop.spawn(std::move(task));
  loop.run_until_idle();
  return std::move(must(future.take()));
}

// Builds the history in ascending seq order starting at 1, so index i holds seq i + 1. The slicing
// in the incremental benchmark and the bounds given to cache_messages depend on this.
std::vector<DecryptedMessage> history_messages() {
  std::vector<DecryptedMessage> out;
  out.reserve(kMessages);
  for (std::uint64_t seq = 1; seq <= kMessages; ++seq) {
    DecryptedMessage message{kCacheRoom,
                             seq,
                             3,
                             "device-" + std::to_string(seq % 7),
                             "user-" + std::to_string(seq % 5),
                             "msg-" + std::to_string(seq),
                             "2026-12-01T10:00:00.000Z",
                             std::nullopt};
    // One in fifty could not be read.
    if (seq % 50 != 0) {
      // Seqs 50, 100 and so on up to 10,000 skip this, leaving 200 messages without a text
      // payload. They still go into the history and count towards the totals the read benchmarks
      // check.
      message.payload = json::Value(json::Value::Object{
          {"kind", "message"}, {"text", "a line of an ordinary conversation, number " + std::to_string(seq)}});
    }
    out.push_back(std::move(message));
  }
  return out;
}

// A client with caching on over a memory store, the history, and the chunk texts it makes.
struct CacheWorld {
  async::testing::TestLoop loop;
  std::shared_ptr<account::testing::FakeAccountTransport> transport =
      std::make_shared<account::testing::FakeAccountTransport>();
  std::shared_ptr<account::MemoryStore> store = std::make_shared<account::MemoryStore>();
  std::shared_ptr<ChatClient> client;
  std::vector<DecryptedMessage> messages = history_messages();
  // Filled once by the constructor and then only read, so the raw store benchmarks spend no time
  // on JSON.
  std::vector<std::pair<std::string, std::string>> chunks;  // key, compact JSON text

  CacheWorld() {
    transport->fake().set_now_ms(kNow);
    const room::Device me = bench_device(0, 0x0d);
    const groupbase::CertificateAuthority authority = bench_authority();
    const crypto::Bytes sender_key = must(crypto::ed25519_public_key(room::bench::kServiceSeed));
    const groupbase::SignedCertificate certificate = *groupbase::decode_credential_identity(me.certificate);
    // The context and the Identity below each take ownership of a seed, hence the two clones. The
    // store is shared with the client, which lets clear() and the raw benchmarks work on the same
    // store the client writes to.
    account::AccountContext context{"corvane", "org-1", me.user,        me.device, certificate.cert.signature_key,
                                    transport, store,   me.seed.clone()};
    client = std::make_shared<ChatClient>("corvane", authority, sender_key, std::move(context),
                                          Identity{me.device, me.user, certificate, me.seed.clone()},
                                          std::make_shared<testing::RecordingEvents>(),
                                          std::make_shared<testing::NoUploads>(), true);
    std::map<std::uint64_t, std::vector<DecryptedMessage>> by_chunk;
    for (const DecryptedMessage& message : messages) {
      // Integer division picks the chunk: seq kChunkSpan - 1 goes to chunk 0 and seq kChunkSpan
      // opens chunk 1. As there is no seq 0, chunk 0 holds one message fewer than a full span. The
      // map keeps the chunks in ascending order, and messages stay in seq order within each.
      by_chunk[message.seq / history_cache::kChunkSpan].push_back(message);
    }
    for (const auto& [chunk, held] : by_chunk) {
      chunks.emplace_back(history_cache::chunk_key(kCacheRoom, chunk), json::to_json(held));
    }
  }

  // Empties the cache between runs, so that a write does not merge into chunks left by an earlier
  // one. Keys outside the "cache:" prefix are kept.
  void clear() {
    for (const std::string& key : store->list("cache:")) must(store->remove(key));
  }
  // The bounds 0 and kMessages go with seqs 1 to 10,000: the lower bound is the seq before the
  // first message and the upper one is the last seq.
  void write_whole() { must(client->cache_messages(kCacheRoom, messages, 0, kMessages, std::nullopt)); }
};

// Built on the first call and shared by all the benchmarks, which call it before their timed
// loops, so setup is not measured. Because the store carries over from one benchmark to the next,
// each clears it before relying on its contents.
CacheWorld& cache_world() {
  static CacheWorld built;
  return built;
}

void BM_HistoryCache_Write10000InOneCatchUp(benchmark::State& state) {
  CacheWorld& w = cache_world();
  for (auto _ : state) {
    state.PauseTiming();
    w.clear();
    state.ResumeTiming();
    w.write_whole();
  }
  // Counts messages rather than calls or chunks, here and in the other benchmarks, so their
  // items-per-second rates can be compared directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_HistoryCache_Write10000InOneCatchUp)->Unit(benchmark::kMillisecond);

// The same history arriving 100 messages at a time: every chunk is read and rewritten twice.
void BM_HistoryCache_Write10000In100MessageCatchUps(benchmark::State& state) {
  CacheWorld& w = cache_world();
  for (auto _ : state) {
    state.PauseTiming();
    w.clear();
    state.ResumeTiming();
    // Makes 100 passes. The first takes indices 0 to 99, which are seqs 1 to 100, with bounds 0
    // and 100; the next takes seqs 101 to 200 with bounds 100 and 200. Copying each slice falls
    // within the timed part.
    for (std::uint64_t first = 0; first < kMessages; first += kCatchUp) {
      const std::vector<DecryptedMessage> part(w.messages.begin() + static_cast<std::ptrdiff_t>(first),
                                               w.messages.begin() + static_cast<std::ptrdiff_t>(first + kCatchUp));
      must(w.client->cache_messages(kCacheRoom, part, first, first + kCatchUp, std::nullopt));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_HistoryCache_Write10000In100MessageCatchUps)->Unit(benchmark::kMillisecond);

// The cache is filled once before the loop, so only reading is timed, including the spawning and
// running of the task on the test loop.
void BM_HistoryCache_ReadWhole10000(benchmark::State& state) {
  CacheWorld& w = cache_world();
  w.clear();
  w.write_whole();
  for (auto _ : state) {
    CachedHistory history = must(run_on_loop(w.loop, w.client->cached_history(kCacheRoom)));
    if (history.messages.size() != kMessages) state.SkipWithError("the history did not come back whole");
    benchmark::DoNotOptimize(history);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_HistoryCache_ReadWhole10000)->Unit(benchmark::kMillisecond);

// Scrolling back through the whole history 50 messages at a time.
void BM_HistoryCache_ReadPages10000(benchmark::State& state) {
  CacheWorld& w = cache_world();
  w.clear();
  w.write_whole();
  for (auto _ : state) {
    std::uint64_t read = 0;
    // Left unset for the first request, which asks for the newest page.
    std::optional<std::uint64_t> before;
    for (;;) {
      CachedPage page = must(run_on_loop(w.loop, w.client->cached_page(kCacheRoom, before, kPage)));
      read += page.messages.size();
      if (page.messages.empty()) break;
      // The front message is the oldest of its page, and the next request asks for what lies
      // before it. With full pages the values run 9951, 9901 and so on down to 1; the request
      // before 1 comes back empty and ends the loop, making 201 calls for 200 pages.
      before = page.messages.front().seq;
    }
    if (read != kMessages) state.SkipWithError("the pages did not cover the history");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_HistoryCache_ReadPages10000)->Unit(benchmark::kMillisecond);

// Baselines: the same chunk bytes put and got, nothing else.
void BM_RawStore_Put10000AsChunks(benchmark::State& state) {
  CacheWorld& w = cache_world();
  for (auto _ : state) {
    state.PauseTiming();
    w.clear();
    state.ResumeTiming();
    // Each put takes its own SecretBytes, so building that buffer from the text is part of the
    // measured cost.
    for (const auto& [key, text] : w.chunks) must(w.store->put(key, crypto::SecretBytes(crypto::as_bytes(text))));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_RawStore_Put10000AsChunks)->Unit(benchmark::kMillisecond);

void BM_RawStore_Get10000AsChunks(benchmark::State& state) {
  CacheWorld& w = cache_world();
  w.clear();
  // Stores the chunks directly instead of through the client, ahead of the timed loop.
  for (const auto& [key, text] : w.chunks) must(w.store->put(key, crypto::SecretBytes(crypto::as_bytes(text))));
  for (auto _ : state) {
    for (const auto& [key, text] : w.chunks) {
      std::optional<crypto::SecretBytes> value = w.store->get(key);
      // Compares sizes only, which keeps the check cheap next to the get being measured.
      if (!value || value->size() != text.size()) state.SkipWithError("a chunk did not come back");
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kMessages));
}
BENCHMARK(BM_RawStore_Get10000AsChunks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::chat
