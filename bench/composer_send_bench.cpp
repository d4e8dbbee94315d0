// The composer's send button painted again and again, against the same paint with its symbol
// drawn afresh each time as well (what each paint cost before the button kept its pixmaps). Report
// the kept run's time per paint over the afresh run's, both from the same run.
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_conversation_bench --benchmark_filter=ComposerSend
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "app/desktop/conversation/ComposerSendButton.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolImage.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace look = corvane::app::look;

void BM_ComposerSend_SymbolDrawnAfresh(benchmark::State& state) {
  const look::CurrentAppearance appearance;
  desktop::ComposerSendButton button(appearance, nullptr);
  QImage canvas(button.size(), QImage::Format_ARGB32_Premultiplied);
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named("arrow.up");
  for (auto _ : state) {
    button.render(&canvas);
    // The symbol as the button drew it before: a new image each paint.
    QPainter painter(&canvas);
    painter.drawImage(10, 10, symbol->image(16, QColor(Qt::white)));
    benchmark::DoNotOptimize(canvas.constBits());
  }
}

void BM_ComposerSend_SymbolKept(benchmark::State& state) {
  const look::CurrentAppearance appearance;
  desktop::ComposerSendButton button(appearance, nullptr);
  QImage canvas(button.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    button.render(&canvas);
    benchmark::DoNotOptimize(canvas.constBits());
  }
  state.counters["symbols_drawn"] = static_cast<double>(button.symbolsDrawn());
}

}  // namespace

BENCHMARK(BM_ComposerSend_SymbolDrawnAfresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposerSend_SymbolKept)->Unit(benchmark::kMicrosecond);
