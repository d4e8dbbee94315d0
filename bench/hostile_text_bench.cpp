// A message's text from another person laid out as a message row and painted offscreen, in time
// and in peak heap (the counter "peak_MiB"). Argument 0 is a normal message of a few lines, 1 the
// hostile one: 2 MiB of "**b** ", every word a styled run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "bench_history_model.h"
#include "counting_allocator.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

constexpr double kTextMiB = 1024.0 * 1024.0;
constexpr int kRowWidth = 480;

using corvane::bench::BenchHistoryModel;

std::string messageText(bool hostile) {
  if (!hostile) {
    return "Morning all, the **release notes** are up: see https://example.com/notes and tell @bob what "
           "you think. The `build` passed overnight; _nothing_ else changed.";
  }
  std::string text;
  while (text.size() < 2 * 1024 * 1024) text += "**b** ";
  return text;
}

// Runs `call` per iteration and reports its largest peak heap.
template <class Call>
void measureText(benchmark::State& state, Call call) {
  size_t peak = 0;
  for (auto _ : state) peak = std::max(peak, corvane::bench::peak_heap_of(call));
  state.counters["peak_MiB"] = static_cast<double>(peak) / kTextMiB;
}

void BM_Hostile_LongMessageRow(benchmark::State& state) {
  desktop::testing::ComponentHarness components;
  desktop::ReplyChannel replies;
  desktop::MessageListContext context{.components = components.context()};
  context.model = std::make_shared<BenchHistoryModel>();
  context.replies = &replies;
  context.zone = QTimeZone::utc();

  desktop::MessageRowSetup setup;
  setup.room = "r1";
  setup.line.seq = 1;
  setup.line.msgId = "m1";
  setup.line.user = "ann";
  setup.line.at = model::Instant{} + std::chrono::seconds{1714554000};
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = messageText(state.range(0) != 0);
  state.counters["input_KiB"] = static_cast<double>(payload.text->size()) / 1024.0;
  setup.line.payload = std::move(payload);

  QImage canvas(kRowWidth, 800, QImage::Format_ARGB32_Premultiplied);
  measureText(state, [&] {
    desktop::MessageRow row(setup, context, desktop::MessageActions{}, kRowWidth);
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.resize(kRowWidth, row.heightForWidth(kRowWidth));
    row.show();
    row.render(&canvas);
    benchmark::DoNotOptimize(canvas.bits());
  });
  QApplication::processEvents();
}
BENCHMARK(BM_Hostile_LongMessageRow)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
