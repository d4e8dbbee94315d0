// The home window's search results over 1,000 rooms' messages: SearchResultsRepaintRatio makes a
// room list of 340 × 800 showing the results of a query that finds the most hits the search gives
// (100, about ten of them in sight), then paints it into an image twice: the first paint fills the
// hits' caches (the senders' avatars, the messages' lines), the second finds them warm; its "ratio"
// is the second paint's time over the first's. The hits' texts and times are worked out before
// either, when the search's rows are taken.
// ./build/bench/corvane_shell_bench --benchmark_filter=SearchResults
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ModelSeed.h"
#include "bench/model_bench_fakes.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;
namespace kit = corvane::app::kit;
namespace async = corvane::app::async;

// A model of 1,000 rooms of 20 lines each from 50 senders, every fifth line about lunch.
class SearchModel {
 public:
  SearchModel() {
    std::string pattern = (std::filesystem::temp_directory_path() / "search-results-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    model_ = corvane::app::bench::signedOutBenchModel(folder_, main_, timers_);
    seed();
    auto facts = std::make_shared<desktop::AppModelFacts>(*model_);
    components_ = std::make_shared<desktop::AppModelComponents>(*model_, facts);
    shell_ = std::make_unique<desktop::AppModelShell>(*model_, facts);
  }
  ~SearchModel() {
    shell_.reset();
    model_.reset();
    main_.drain();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SearchModel(const SearchModel&) = delete;
  SearchModel& operator=(const SearchModel&) = delete;

  // A new room list searching for "lunch", laid out at 340 × 800 without being put on a screen.
  std::unique_ptr<desktop::RoomListView> searching() {
    auto list = std::make_unique<desktop::RoomListView>(
        desktop::RoomListSetup{*shell_, main_, components_, [] { return std::chrono::system_clock::now(); }},
        appearance_);
    list->setQuery(QStringLiteral("lunch"));
    list->setAttribute(Qt::WA_DontShowOnScreen);
    list->setUpdatesEnabled(false);
    list->resize(340, 800);
    list->show();
    QCoreApplication::processEvents();
    list->setUpdatesEnabled(true);
    return list;
  }

 private:
  void seed() {
    std::vector<model::RoomSummary> rooms;
    std::map<std::string, model::RoomLog> logs;
    std::map<std::string, model::Person> people;
    for (int sender = 0; sender < 50; ++sender) {
      const std::string user = "user-" + std::to_string(sender);
      people[user] = model::Person{user, "Person " + std::to_string(sender)};
    }
    for (std::size_t index = 0; index < 1000; ++index) {
      model::RoomSummary room;
      room.roomId = "room-" + std::to_string(index);
      room.type = model::RoomType::group;
      room.state = "active";
      room.lastSeq = 20;
      room.readSeq = 20;
      model::RoomLog& log = logs[room.roomId];
      for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        model::Line line;
        line.seq = seq;
        line.msgId = room.roomId + "-" + std::to_string(seq);
        line.user = "user-" + std::to_string((index + seq) % 50);
        line.at = model::Instant(std::chrono::seconds(1'700'000'000 + static_cast<std::int64_t>(index * 100 + seq)));
        model::Payload payload;
        payload.kind = model::MessageKind::message;
        payload.text = seq % 5 == 0 ? "Lunch at the usual place by the river, " + std::to_string(seq) +
                                          " of us are coming and the table is booked for noon"
                                    : "Message " + std::to_string(seq) + " of the room";
        line.payload = std::move(payload);
        log.insert(std::move(line));
      }
      rooms.push_back(std::move(room));
    }
    model::testing::ModelSeed parts = model::testing::seed(*model_);
    parts.directory().people.set(std::move(people));
    parts.histories().logs.set(std::move(logs));
    parts.directory().rooms.set(std::move(rooms));
  }

  std::filesystem::path folder_;
  kit::testing::ManualExecutor main_;
  async::ManualTimerSource timers_;
  std::unique_ptr<model::AppModel> model_;
  const corvane::app::look::CurrentAppearance appearance_;  // the list paints in the palette installed
  std::shared_ptr<desktop::ComponentModel> components_;
  std::unique_ptr<desktop::AppModelShell> shell_;
};

void paintList(desktop::RoomListView& list, QImage& image) {
  image.fill(Qt::transparent);
  list.render(&image);
}

// The results' first paint against their second, in one run: a new list for every round, so that
// every first paint starts with the hits' caches empty (the process's own, such as fonts, stay warm).
// Only the two paints are timed, at a device pixel ratio of 2.
void SearchResultsRepaintRatio(benchmark::State& state) {
  SearchModel model;
  const auto imageFor = [](const desktop::RoomListView& list) {
    QImage image(list.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    return image;
  };
  // The process's first paint loads its fonts; that is no cost of the results'.
  {
    const auto list = model.searching();
    QImage image = imageFor(*list);
    paintList(*list, image);
  }
  using PaintClock = std::chrono::steady_clock;
  PaintClock::duration firstTime{};
  PaintClock::duration warmTime{};
  for (auto _ : state) {
    const auto list = model.searching();
    if (list->searchResults() == nullptr || list->searchResults()->rows().size() != 100) {
      state.SkipWithError("the query does not find 100 hits");
      return;
    }
    QImage image = imageFor(*list);
    image.fill(Qt::transparent);  // so that neither timed paint pays for the image's memory
    const auto start = PaintClock::now();
    paintList(*list, image);
    const auto middle = PaintClock::now();
    paintList(*list, image);
    const auto end = PaintClock::now();
    firstTime += middle - start;
    warmTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["first_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(firstTime).count(),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["warm_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(warmTime).count(),
                                                 benchmark::Counter::kAvgIterations);
  state.counters["ratio"] =
      firstTime.count() > 0 ? static_cast<double>(warmTime.count()) / static_cast<double>(firstTime.count()) : 0.0;
}
BENCHMARK(SearchResultsRepaintRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
