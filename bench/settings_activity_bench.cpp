// The security activity page with 10,000 events against one with 100, in the same run: the page
// made and shown, the events answered, and its first paint offscreen into an image. The "ratio"
// counter is the 10,000-event time over the 100-event time (1 when the cost does not grow with the
// list).
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_settings_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "app/desktop/settings/SecurityActivityPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

std::vector<model::SecurityEvent> benchEvents(std::size_t count) {
  static const char* const kTypes[] = {"device.registered", "device.linked", "recovery-key.set", "lockdown"};
  std::vector<model::SecurityEvent> events;
  events.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    model::SecurityEvent event;
    event.id = static_cast<std::int64_t>(index + 1);
    event.type = kTypes[index % std::size(kTypes)];
    event.at = "2025-06-05T13:30:00.000Z";
    event.city = "Berlin";
    event.country = "DE";
    event.browser = "Firefox";
    event.os = "Linux";
    events.push_back(std::move(event));
  }
  return events;
}

using BenchClock = std::chrono::steady_clock;

// Makes, shows, answers and paints the page; the time it took.
BenchClock::duration firstPaint(desktop::testing::SettingsHarness& harness, std::vector<model::SecurityEvent> events,
                                QImage& canvas) {
  const auto start = BenchClock::now();
  desktop::SecurityActivityPage page(harness.context);
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(canvas.size());
  page.show();
  harness.drain();
  harness.model->events.answer(std::move(events));
  harness.drain();
  page.render(&canvas);
  const auto took = BenchClock::now() - start;
  harness.model->calls.clear();
  return took;
}

void SecurityActivityFirstPaintRatio(benchmark::State& state) {
  desktop::testing::SettingsHarness harness;
  QImage canvas(520, 700, QImage::Format_ARGB32_Premultiplied);
  BenchClock::duration smallTime{};
  BenchClock::duration largeTime{};
  bool largeFirst = false;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<model::SecurityEvent> small = benchEvents(100);
    std::vector<model::SecurityEvent> large = benchEvents(10'000);
    state.ResumeTiming();
    // Taking turns at going first, so that neither pays alone for what the first page of a turn warms.
    if (largeFirst) largeTime += firstPaint(harness, std::move(large), canvas);
    smallTime += firstPaint(harness, std::move(small), canvas);
    if (!largeFirst) largeTime += firstPaint(harness, std::move(large), canvas);
    largeFirst = !largeFirst;
    QApplication::processEvents();
  }
  const auto ms = [&](BenchClock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["ratio"] = smallTime.count() > 0 ? static_cast<double>(largeTime.count()) /
                                                        static_cast<double>(smallTime.count())
                                                  : 0.0;
  state.counters["ms_100"] = ms(smallTime);
  state.counters["ms_10000"] = ms(largeTime);
}
BENCHMARK(SecurityActivityFirstPaintRatio)->Unit(benchmark::kMillisecond);

}  // namespace
