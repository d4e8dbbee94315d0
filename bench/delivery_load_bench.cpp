// Two installations of the application exchange 1,000 messages each way through the composer's
// path (AppModel::send: one queue and one flush asked for per message, the two people taking turns
// as fast as it goes), against the baseline of the same messages queued at once and sent by one
// flush per side, over corvane-devservice (./build/bench/corvane_delivery_bench). Each run ends only
// when both sides show all 2,000 messages once, in order, none pending; it reports its time and the
// peak heap of the process (both models and their cores), and the composer's run its ratios to the
// baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/counting_allocator.h"
#include "faults/testing/FaultSuite.h"

namespace corvane::bench {
namespace {

using namespace std::chrono_literals;
using faults::AppModel;
using faults::MessageKind;
using faults::Payload;

constexpr int kEachWay = 1000;

// The suite's fixture, driven by hand for one run.
class Exchange final : public faults::FaultSuite {
 public:
  void TestBody() override {}
  void open() {
    SetUp();
    alice = startModel(first, "alice@example.com");
    bob = startModel(second, "bob@example.com");
    if (alice && bob) room = directRoom(*alice, *bob);
  }
  void close() { TearDown(); }
  bool ready() const { return alice && bob && !room.empty(); }

  // Each person's messages through the composer's path, taking turns.
  void composerPath() {
    for (int at = 1; at <= kEachWay; ++at) {
      send(*alice, room, "a " + std::to_string(at));
      send(*bob, room, "b " + std::to_string(at));
    }
  }
  // Each person's messages queued at once, then one flush per side.
  void bulk() {
    for (AppModel* side : {alice.get(), bob.get()}) {
      const std::string prefix = side == alice.get() ? "a " : "b ";
      for (int at = 1; at <= kEachWay; ++at) {
        Payload payload;
        payload.kind = MessageKind::message;
        payload.text = prefix + std::to_string(at);
        (void)side->session()->queue(room, payload.json());
      }
    }
    for (AppModel* side : {alice.get(), bob.get()}) {
      app::async::spawnDetached(pool, flushOnce(side->session()));
    }
  }
  // Both sides show every message once, each person's in order, in the same order on both sides,
  // none pending. Waits up to `limit`.
  bool delivered(std::chrono::seconds limit) {
    const auto complete = [this](const AppModel& side) {
      const std::vector<std::string> shown = shownTexts(side, room);
      if (shown.size() != 2u * kEachWay || pendingLines(side, room) != 0) return false;
      std::map<char, int> last;
      for (const std::string& text : shown) {
        const int number = std::stoi(text.substr(2));
        if (number != last[text[0]] + 1) return false;
        last[text[0]] = number;
      }
      return true;
    };
    const bool done = faults::pumpUntil(
        [&] { return complete(*alice) && complete(*bob) && shownTexts(*alice, room) == shownTexts(*bob, room); },
        limit);
    if (!done) {
      std::fprintf(stderr, "not delivered: Alice shows %zu (%zu pending), Bob %zu (%zu pending)\n",
                   shownTexts(*alice, room).size(), pendingLines(*alice, room), shownTexts(*bob, room).size(),
                   pendingLines(*bob, room));
    }
    return done;
  }

  std::string room;

 private:
  static app::async::Task<void> flushOnce(std::shared_ptr<app::bridge::ChatSessionProtocol> session) {
    (void)co_await session->flushOutbox();
  }
};

struct Figures {
  double seconds = 0;
  double peakHeapMiB = 0;
};
Figures baseline;

template <class Work>
Figures measure(benchmark::State& state, Work work) {
  Figures figures;
  for (auto _ : state) {
    Exchange exchange;
    exchange.open();
    if (!exchange.ready()) {
      state.SkipWithError("the two people could not be set up");
      exchange.close();
      break;
    }
    bool delivered = false;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t peak = peak_heap_of([&] {
      work(exchange);
      delivered = exchange.delivered(900s);
    });
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakHeapMiB = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.SetIterationTime(figures.seconds);
    exchange.close();
    if (!delivered) state.SkipWithError("not every message was shown once, in order, on both sides");
  }
  state.counters["peak_heap_MiB"] = figures.peakHeapMiB;
  state.counters["messages_per_s"] = figures.seconds > 0 ? 2.0 * kEachWay / figures.seconds : 0;
  return figures;
}

void BM_ExchangeBulkBaseline(benchmark::State& state) {
  baseline = measure(state, [](Exchange& exchange) { exchange.bulk(); });
}

void BM_ExchangeComposerPath(benchmark::State& state) {
  const Figures figures = measure(state, [](Exchange& exchange) { exchange.composerPath(); });
  if (baseline.seconds > 0) state.counters["x_bulk_time"] = figures.seconds / baseline.seconds;
  if (baseline.peakHeapMiB > 0) state.counters["x_bulk_peak_heap"] = figures.peakHeapMiB / baseline.peakHeapMiB;
}

BENCHMARK(BM_ExchangeBulkBaseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExchangeComposerPath)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvane::bench
