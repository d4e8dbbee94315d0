// Opening a conversation of 10,000 lines against one of 100 in the same run: the lines built, the
// message list made and shown, and its first paint offscreen into an image; then scrolling it from
// the end to the top and painting again. The "ratio" counters are the 10,000-line time over the
// 100-line time (1 when the cost does not grow with the history); "peak_kib" is the heap the open
// held at its peak.
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_conversation_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "bench_history_model.h"
#include "counting_allocator.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

using corvane::bench::BenchHistoryModel;

// Lines of two people and the user, two minutes apart, texts of one to three lines.
std::vector<model::Line> benchHistory(std::size_t count) {
  std::vector<model::Line> lines;
  lines.reserve(count);
  const model::Instant start = model::Instant{} + std::chrono::seconds{1714554000};
  for (std::size_t index = 0; index < count; ++index) {
    model::Line line;
    line.seq = index + 1;
    line.msgId = "m" + std::to_string(index + 1);
    line.user = index % 3 == 0 ? "me" : (index % 3 == 1 ? "ann" : "bob");
    line.at = start + std::chrono::minutes{static_cast<long long>(index) * 2};
    model::Payload payload;
    payload.kind = model::MessageKind::message;
    payload.text = "Message " + std::to_string(index) + std::string(index % 3 == 0 ? 120 : 20, 'x');
    line.payload = std::move(payload);
    lines.push_back(std::move(line));
  }
  return lines;
}

struct ListBench {
  desktop::testing::ComponentHarness components;
  desktop::ReplyChannel replies;
  desktop::MessageListContext context{.components = components.context()};

  ListBench() {
    context.model = std::make_shared<BenchHistoryModel>();
    context.replies = &replies;
    context.zone = QTimeZone::utc();
  }

  // The list over rows of `lines` lines, kept with it.
  struct Opened {
    std::unique_ptr<desktop::testing::FixtureHistoryRows> rows;
    std::unique_ptr<desktop::MessageList> list;
    desktop::MessageList* operator->() const { return list.get(); }
    desktop::MessageList& operator*() const { return *list; }
    desktop::MessageList* get() const { return list.get(); }
    void reset() {
      list.reset();
      rows.reset();
    }
  };

  Opened open(std::size_t lines, QImage& canvas) {
    Opened opened{std::make_unique<desktop::testing::FixtureHistoryRows>(), nullptr};
    opened.rows->setLines(benchHistory(lines));
    opened.list = std::make_unique<desktop::MessageList>(context, "r1", desktop::MessageActions{});
    desktop::MessageList* list = opened.list.get();
    list->setAttribute(Qt::WA_DontShowOnScreen);
    list->resize(canvas.size());
    desktop::HistoryInputs inputs;
    inputs.rows = opened.rows.get();
    list->setInputs(inputs);
    list->show();
    list->render(&canvas);
    return opened;
  }

  // Answers the avatar loads the rows started (people without photos) and runs what they started,
  // as the model does: what the list keeps is then its own, not the fake model's waiting calls.
  void settleLoads() {
    do {
      components.drain();
      while (components.model->avatars.answer(std::nullopt)) {
      }
      components.drain();
    } while (!components.model->avatars.waiting.empty());
  }

  static void scrollToTop(desktop::MessageList& list, QImage& canvas) {
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QApplication::sendEvent(&list, &home);
    list.render(&canvas);
  }
};

using BenchClock = std::chrono::steady_clock;

double benchRatio(BenchClock::duration large, BenchClock::duration small) {
  return small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
}

void ConversationOpenRatio(benchmark::State& state) {
  ListBench bench;
  QImage canvas(480, 800, QImage::Format_ARGB32_Premultiplied);
  BenchClock::duration smallTime{};
  BenchClock::duration largeTime{};
  for (auto _ : state) {
    const auto start = BenchClock::now();
    auto small = bench.open(100, canvas);
    const auto middle = BenchClock::now();
    auto large = bench.open(10'000, canvas);
    largeTime += BenchClock::now() - middle;
    smallTime += middle - start;
    benchmark::DoNotOptimize(large.get());
    QApplication::processEvents();  // the rows' deferred deletions
  }
  state.counters["ratio"] = benchRatio(largeTime, smallTime);
  state.counters["ms_100"] =
      std::chrono::duration<double, std::milli>(smallTime).count() / static_cast<double>(state.iterations());
  state.counters["ms_10000"] =
      std::chrono::duration<double, std::milli>(largeTime).count() / static_cast<double>(state.iterations());
  ListBench::Opened kept;
  state.counters["peak_kib_100"] =
      static_cast<double>(corvane::bench::peak_heap_of([&] { kept = bench.open(100, canvas); })) / 1024.0;
  kept.reset();
  state.counters["peak_kib_10000"] =
      static_cast<double>(corvane::bench::peak_heap_of([&] { kept = bench.open(10'000, canvas); })) / 1024.0;
  kept.reset();
  QApplication::processEvents();
}
BENCHMARK(ConversationOpenRatio)->Unit(benchmark::kMillisecond);

void ConversationScrollToTopRatio(benchmark::State& state) {
  ListBench bench;
  QImage canvas(480, 800, QImage::Format_ARGB32_Premultiplied);
  auto small = bench.open(100, canvas);
  auto large = bench.open(10'000, canvas);
  BenchClock::duration smallTime{};
  BenchClock::duration largeTime{};
  for (auto _ : state) {
    small->scrollToEnd();
    large->scrollToEnd();
    QApplication::processEvents();
    const auto start = BenchClock::now();
    ListBench::scrollToTop(*small, canvas);
    const auto middle = BenchClock::now();
    ListBench::scrollToTop(*large, canvas);
    largeTime += BenchClock::now() - middle;
    smallTime += middle - start;
  }
  state.counters["ratio"] = benchRatio(largeTime, smallTime);
  state.counters["ms_100"] =
      std::chrono::duration<double, std::milli>(smallTime).count() / static_cast<double>(state.iterations());
  state.counters["ms_10000"] =
      std::chrono::duration<double, std::milli>(largeTime).count() / static_cast<double>(state.iterations());
}
BENCHMARK(ConversationScrollToTopRatio)->Unit(benchmark::kMillisecond);

// The heap a 10,000-line conversation keeps after a scroll through its whole history, page by page
// up to the first line, and back to the end with End, beyond what it held when it was opened at
// the end: rows far from the viewport given back, "kib_kept" within 2,048 (goal). "kib_at_top" is
// what the list held at the first line, for scale. The rows' avatar loads are answered as they come,
// as the model answers them (left waiting, the fake model's calls and their tasks were most of it).
void ConversationScrollBackHeap(benchmark::State& state) {
  ListBench bench;
  QImage canvas(480, 800, QImage::Format_ARGB32_Premultiplied);
  double keptKib = 0;
  double topKib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto large = bench.open(10'000, canvas);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench.settleLoads();
    const auto start = static_cast<double>(corvane::bench::heap_in_use());
    state.ResumeTiming();
    QScrollBar* bar = large->verticalScrollBar();
    while (bar->value() > 0) {
      bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      bench.settleLoads();
    }
    topKib = (static_cast<double>(corvane::bench::heap_in_use()) - start) / 1024.0;
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(large.get(), &end);
    large->render(&canvas);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench.settleLoads();
    keptKib = (static_cast<double>(corvane::bench::heap_in_use()) - start) / 1024.0;
    state.PauseTiming();
    large.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["kib_kept"] = keptKib;
  state.counters["kib_at_top"] = topKib;
}
BENCHMARK(ConversationScrollBackHeap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
