// The cost of crossing the core's C boundary from the application: a synchronous export and an
// asynchronous round trip (poll until ready, complete, free) against calling the same core code
// directly in C++, and the application's codec on a 100-message cached page against copying it.
// Read the figures as ratios within one run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/bridge/ChatSession.h"
#include "app/bridge/CoreFunctions.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/tests/FakeHosts.h"
#include "app/bridge/tests/ServiceHosts.h"
#include "async/root_future.h"
#include "async/testing/test_loop.h"
#include "devservice/testing/test_service.h"
#include "session/chat_session.h"
#include "session/key_functions.h"
#include "session/testing/native_fakes.h"

namespace {

namespace bridge = corvane::app::bridge;
namespace session = corvane::session;

const bridge::Bytes kClassicKey(32, 0x42);

void BM_DirectIsClassicKey(benchmark::State& state) {
  const corvane::crypto::Bytes key(kClassicKey.begin(), kClassicKey.end());
  for (auto _ : state) benchmark::DoNotOptimize(session::is_classic_key(key));
}
BENCHMARK(BM_DirectIsClassicKey);

// Encode the argument, call the export, check the status, lift the answer.
void BM_ExportIsClassicKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bridge::isClassicKey(kClassicKey));
}
BENCHMARK(BM_ExportIsClassicKey);

// The core's session opened in-process on the core's test loop; cached_page then driven directly.
void BM_DirectCachedPage(benchmark::State& state) {
  corvane::devservice::testing::TestService test;
  corvane::async::testing::TestLoop loop;
  auto opening = loop.spawn(session::ChatSession::open(
      "corvane", std::make_shared<session::testing::HostTransport>(test.transport_for("alice")),
      std::make_shared<session::testing::HostStore>(), std::make_shared<session::testing::HostEvents>(),
      std::make_shared<session::testing::HostUploads>(test.transport_for("alice")), false));
  loop.run_until_ready(opening);
  auto opened = opening.take();
  if (!opened || !*opened) {
    state.SkipWithError("the session did not open");
    return;
  }
  const std::shared_ptr<session::ChatSession> core = **opened;
  // Polled on this thread until ready, then completed and freed: the core's own future, without
  // the C boundary or the application's tasks.
  static std::atomic<std::int8_t> answer;
  const auto continuation = [](std::uint64_t, std::int8_t code) { answer.store(code); };
  for (auto _ : state) {
    corvane::async::RootFuture page(session::ChatSession::cached_page(core, "room-a", std::nullopt, 20));
    do {
      answer.store(-1);
      page.poll(continuation, 0);
      while (answer.load() == -1) {
      }
    } while (answer.load() != corvane::async::kPollReady);
    benchmark::DoNotOptimize(page.complete());
  }
}
BENCHMARK(BM_DirectCachedPage);

// The same operation through the boundary from the worker pool: a task awaiting the core's future,
// polled until ready, completed and freed, the result lifted.
void BM_ExportCachedPage(benchmark::State& state) {
  corvane::app::async::ThreadPool pool{2};
  auto clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
  auto service = std::make_shared<bridge::fake::Service>([clock] { return clock->load(); });
  auto transport = std::make_shared<bridge::fake::ServiceTransport>(service, service->sign_in("alice").value(), clock);
  const std::shared_ptr<bridge::ChatSession> chat = corvane::app::async::blockOn(
      pool, bridge::ChatSession::open("corvane", transport, std::make_shared<bridge::fake::Store>(),
                                      std::make_shared<bridge::fake::Events>(), transport, false));
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::app::async::blockOn(pool, chat->cachedPage("room-a", std::nullopt, 20)));
  }
}
BENCHMARK(BM_ExportCachedPage);

bridge::CachedPage hundredMessages() {
  bridge::CachedPage page;
  for (std::uint64_t seq = 1; seq <= 100; ++seq) {
    page.messages.push_back(bridge::ChatMessage{"room-a", seq, 3, "device-0123456789abcdef", "alice",
                                                "msg-" + std::to_string(seq), "2026-12-14T11:00:00Z",
                                                R"({"kind":"message","text":"a message of some ordinary length"})"});
  }
  page.upTo = 100;
  page.more = true;
  return page;
}

void BM_CopyCachedPage(benchmark::State& state) {
  const bridge::CachedPage page = hundredMessages();
  for (auto _ : state) {
    bridge::CachedPage copy = page;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyCachedPage);

void BM_EncodeCachedPage(benchmark::State& state) {
  const bridge::CachedPage page = hundredMessages();
  for (auto _ : state) benchmark::DoNotOptimize(bridge::encode(page));
}
BENCHMARK(BM_EncodeCachedPage);

void BM_DecodeCachedPage(benchmark::State& state) {
  const bridge::Bytes encoded = bridge::encode(hundredMessages());
  for (auto _ : state) benchmark::DoNotOptimize(bridge::liftValue(encoded, bridge::readCachedPage));
}
BENCHMARK(BM_DecodeCachedPage);

}  // namespace
