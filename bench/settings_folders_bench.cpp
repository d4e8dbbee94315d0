// The folders page with 1,000 folders against one with 10, in the same run: the page made, shown
// and painted offscreen into an image; then five changes of the preferences (a folder renamed, a
// room filed), each followed by the turns of the event loop it put off and a paint. The "ratio"
// counters are the 1,000-folder times over the 10-folder ones (100 when the cost grows in step
// with the folders, 1 when it does not grow); "longest_turn_ms" is the longest single turn of the
// 1,000-folder page: the model's change handled, or one round of the event loop with its layout and
// paint (an upper bound of one event).
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_settings_bench --benchmark_filter=Folders
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <QApplication>
#include <QImage>

#include "app/desktop/settings/FoldersSettingsPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;

using FoldersClock = std::chrono::steady_clock;

constexpr int kFolderChanges = 5;

// `count` folders, with two room entries filed in each.
model::UserPrefs benchFolders(int count) {
  model::UserPrefs prefs;
  prefs.folders.reserve(static_cast<std::size_t>(count));
  for (int at = 0; at < count; ++at) {
    const std::string id = "folder-" + std::to_string(at);
    prefs.folders.push_back({id, "Folder " + std::to_string(at)});
    for (int room = 0; room < 2; ++room) prefs.rooms["room-" + std::to_string(at) + "-" + std::to_string(room)].folder = id;
  }
  return prefs;
}

struct FolderFigures {
  double buildMs = 0;
  double changeMs = 0;
  double longestTurnMs = 0;
};

// Times `work` as one turn of the main thread.
template <class Work>
double turnOf(FolderFigures& figures, Work work) {
  const auto start = FoldersClock::now();
  work();
  const double took = std::chrono::duration<double, std::milli>(FoldersClock::now() - start).count();
  figures.longestTurnMs = std::max(figures.longestTurnMs, took);
  return took;
}

FolderFigures foldersPage(int count, QImage& canvas) {
  desktop::testing::SettingsHarness harness;
  harness.model->prefsValue = benchFolders(count);
  FolderFigures figures;
  const auto settle = [&] {
    double took = 0;
    // The layout and the paint the change put off, a round at a time.
    for (int round = 0; round < 3; ++round) took += turnOf(figures, [] { QApplication::processEvents(); });
    return took;
  };
  desktop::FoldersSettingsPage page(harness.context);
  page.setAttribute(Qt::WA_DontShowOnScreen);
  page.resize(canvas.size());
  figures.buildMs = turnOf(figures, [&] { page.show(); });
  figures.buildMs += settle();
  figures.buildMs += turnOf(figures, [&] { page.render(&canvas); });
  for (int change = 0; change < kFolderChanges; ++change) {
    model::UserPrefs& prefs = harness.model->prefsValue;
    prefs.folders[static_cast<std::size_t>(change)].name = "Renamed " + std::to_string(change);
    prefs.rooms["filed-" + std::to_string(change)].folder = prefs.folders.back().id;
    figures.changeMs += turnOf(figures, [&] { harness.model->tell(model::AppField::prefs); });
    figures.changeMs += settle();
    figures.changeMs += turnOf(figures, [&] { page.render(&canvas); });
  }
  return figures;
}

void FoldersPageThousandAgainstTen(benchmark::State& state) {
  QImage canvas(520, 700, QImage::Format_ARGB32_Premultiplied);
  FolderFigures small;
  FolderFigures large;
  bool largeFirst = false;
  for (auto _ : state) {
    // Taking turns at going first, so that neither pays alone for what the first page of a turn warms.
    FolderFigures smallNow;
    FolderFigures largeNow;
    if (largeFirst) largeNow = foldersPage(1'000, canvas);
    smallNow = foldersPage(10, canvas);
    if (!largeFirst) largeNow = foldersPage(1'000, canvas);
    largeFirst = !largeFirst;
    small.buildMs += smallNow.buildMs;
    small.changeMs += smallNow.changeMs;
    small.longestTurnMs = std::max(small.longestTurnMs, smallNow.longestTurnMs);
    large.buildMs += largeNow.buildMs;
    large.changeMs += largeNow.changeMs;
    large.longestTurnMs = std::max(large.longestTurnMs, largeNow.longestTurnMs);
    QApplication::processEvents();
  }
  const auto ratio = [](double more, double fewer) { return fewer > 0 ? more / fewer : 0.0; };
  const auto perIteration = [&state](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["build_ratio"] = ratio(large.buildMs, small.buildMs);
  state.counters["change_ratio"] = ratio(large.changeMs, small.changeMs);
  state.counters["build_ms_1000"] = perIteration(large.buildMs);
  state.counters["change_ms_1000"] = perIteration(large.changeMs) / kFolderChanges;
  state.counters["longest_turn_ms"] = large.longestTurnMs;
  state.counters["longest_turn_10_ms"] = small.longestTurnMs;
}
BENCHMARK(FoldersPageThousandAgainstTen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
