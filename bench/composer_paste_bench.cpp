// A paste of 10 MB of text into the composer against a paste of 10 KB, both in the same run: the
// longest main-thread turn (the paste itself, then each turn of the event loop until the field has
// settled) and how much the process's resident memory grew over the paste (Qt's texts are
// malloc'd, not counted by operator new, and a sanitizer's allocator keeps malloc's own counts
// empty). Report the counters "turn_ratio" and "memory_ratio" of the 10 MB paste over the 10 KB one.
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_conversation_bench --benchmark_filter=ComposerPaste
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/Composer.h"

namespace {

namespace desktop = corvane::app::desktop;

constexpr qsizetype kSmallPaste = 10 * 1024;
constexpr qsizetype kLargePaste = 10 * 1024 * 1024;

struct PasteCost {
  double longestTurnMs = 0;
  double memoryGrowthBytes = 0;
};

// The process's resident pages, in bytes.
double residentBytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0;
  double resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// One paste of `size` characters into a fresh composer, shown offscreen, without a model.
PasteCost pasteOf(qsizetype size) {
  desktop::testing::ComponentHarness components;
  corvane::app::async::ManualTimerSource timers;
  desktop::ComposerContext context{.components = components.context(), .pool = &components.main, .timers = &timers};
  desktop::Composer composer(context, "r1", std::nullopt);
  composer.setAttribute(Qt::WA_DontShowOnScreen);
  composer.resize(640, composer.sizeHint().height());
  composer.show();
  QApplication::processEvents();
  auto* mime = new QMimeData;
  mime->setText(QString(size, u'x'));
  QGuiApplication::clipboard()->setMimeData(mime);
  QApplication::processEvents();

  PasteCost cost;
  const double before = residentBytes();
  using Clock = std::chrono::steady_clock;
  const auto turn = [&cost](auto&& work) {
    const Clock::time_point start = Clock::now();
    work();
    cost.longestTurnMs = std::max(cost.longestTurnMs,
                                  std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  turn([&] { composer.field()->paste(); });
  // The layout and the paint that the paste put off, a turn at a time.
  for (int round = 0; round < 5; ++round) turn([] { QApplication::processEvents(); });
  cost.memoryGrowthBytes = std::max(0.0, residentBytes() - before);
  benchmark::DoNotOptimize(composer.field()->document()->characterCount());
  QGuiApplication::clipboard()->clear();
  return cost;
}

void BM_ComposerPaste_TenMegabytesAgainstTenKilobytes(benchmark::State& state) {
  PasteCost small;
  PasteCost large;
  for (auto _ : state) {
    const PasteCost smallNow = pasteOf(kSmallPaste);
    const PasteCost largeNow = pasteOf(kLargePaste);
    small.longestTurnMs = std::max(small.longestTurnMs, smallNow.longestTurnMs);
    small.memoryGrowthBytes = std::max(small.memoryGrowthBytes, smallNow.memoryGrowthBytes);
    large.longestTurnMs = std::max(large.longestTurnMs, largeNow.longestTurnMs);
    large.memoryGrowthBytes = std::max(large.memoryGrowthBytes, largeNow.memoryGrowthBytes);
  }
  state.counters["small_turn_ms"] = small.longestTurnMs;
  state.counters["large_turn_ms"] = large.longestTurnMs;
  state.counters["small_memory_KiB"] = small.memoryGrowthBytes / 1024.0;
  state.counters["large_memory_KiB"] = large.memoryGrowthBytes / 1024.0;
  state.counters["turn_ratio"] = large.longestTurnMs / std::max(small.longestTurnMs, 1e-6);
  // Against at least one page, so that a small paste that grew nothing does not divide by nothing.
  state.counters["memory_ratio"] =
      large.memoryGrowthBytes / std::max(small.memoryGrowthBytes, static_cast<double>(sysconf(_SC_PAGESIZE)));
}

}  // namespace

BENCHMARK(BM_ComposerPaste_TenMegabytesAgainstTenKilobytes)->Unit(benchmark::kMillisecond)->Iterations(3);
