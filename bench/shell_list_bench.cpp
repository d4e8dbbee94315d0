// The home window's room list after one room's summary changed, through the list itself: the
// model's keyed change at the end of the turn, the row's place checked against its neighbours, the
// list model's update of that row and whatever layout the list view does then, among 1,000 rooms
// against 100 in the same run. The "ratio" counter is the 1,000-room time over the 100-room time
// (about 10 for a list planned again and laid out again, about 1 for one repainted row).
// ShellListRepaintRatio paints a freshly made list of 100 rooms into an image twice: the first paint
// fills the painting caches (symbols, date patterns), the second finds them warm; its "ratio" is the
// second paint's time over the first's (the rows' texts are worked out before either).
// TrustSetUpRatio sets up the connections' trust with an extra CA file twice over one reading of the
// system's certificates: the first set-up reads (parses) them, the second finds them read; its
// "ratio" is the second's time over the first's.
// ./build/bench/corvane_shell_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QSslConfiguration>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/kit/http/ExtraTrust.h"
#include "app/kit/http/SystemAuthorities.h"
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

// A model of N rooms: every tenth pinned, a fifth spread over three folders, the rest in the rest;
// each with a short log and a few unread; and the room list over it, laid out at 340 × 800.
class ShellListBench {
 public:
  explicit ShellListBench(std::size_t rooms) {
    std::string pattern = (std::filesystem::temp_directory_path() / "shell-list-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    model_ = corvane::app::bench::signedOutBenchModel(folder_, main_, timers_);
    seed(rooms);
    auto facts = std::make_shared<desktop::AppModelFacts>(*model_);
    components_ = std::make_shared<desktop::AppModelComponents>(*model_, facts);
    shell_ = std::make_unique<desktop::AppModelShell>(*model_, facts);
    list_ = std::make_unique<desktop::RoomListView>(
        desktop::RoomListSetup{*shell_, main_, components_, [] { return std::chrono::system_clock::now(); }},
        appearance_);
    list_->resize(340, 800);
    list_->list()->doItemsLayout();
  }

  ~ShellListBench() {
    list_.reset();
    shell_.reset();
    model_.reset();
    main_.drain();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ShellListBench(const ShellListBench&) = delete;
  ShellListBench& operator=(const ShellListBench&) = delete;

  // One summary changes (its unread count grows); the list follows at the end of the turn.
  void rebuildAfterOneChange(std::uint64_t round) {
    const std::string room = "room-" + std::to_string(rooms_ / 2);
    model::testing::seed(*model_).directory().editRoom(
        room, [round](model::RoomSummary& summary) { summary.lastSeq = 20 + round; });
    main_.drain();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(list_->items().rowCount());
  }

  // Works out every row's texts, as painting would, so that a paint measures painting alone.
  void workOutRows() {
    const desktop::RoomListItems& items = list_->items();
    for (int row = 0; row < items.rowCount(); ++row) {
      if (items.item(row).kind == desktop::PlanItem::Kind::row) benchmark::DoNotOptimize(items.display(row));
    }
  }

  // Paints the list's visible rows into `image`.
  void paint(QImage& image) {
    image.fill(Qt::transparent);
    list_->render(&image);
  }

  // Shows the list without putting it on a screen (nothing paints it), so that its view takes its
  // size and lays out what it shows.
  void show() {
    list_->setAttribute(Qt::WA_DontShowOnScreen);
    list_->setUpdatesEnabled(false);
    list_->show();
    QCoreApplication::processEvents();
    list_->setUpdatesEnabled(true);
  }

  QSize size() const { return list_->size(); }

 private:
  void seed(std::size_t count) {
    rooms_ = count;
    std::vector<model::RoomSummary> rooms;
    std::map<std::string, model::RoomLog> logs;
    model::UserPrefs prefs;
    for (int folder = 0; folder < 3; ++folder) prefs.folders.push_back({"f" + std::to_string(folder), "Folder"});
    for (std::size_t index = 0; index < count; ++index) {
      model::RoomSummary room;
      room.roomId = "room-" + std::to_string(index);
      room.type = index % 3 == 0 ? model::RoomType::dm : model::RoomType::group;
      room.state = "active";
      room.lastSeq = 20;
      room.readSeq = index % 4 == 0 ? 10 : 20;
      if (index % 10 == 0) {
        prefs.rooms[room.roomId].pinned = true;
      } else if (index % 5 == 1) {
        prefs.rooms[room.roomId].folder = "f" + std::to_string(index % 3);
      }
      model::RoomLog& log = logs[room.roomId];
      for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        model::Line line;
        line.seq = seq;
        line.msgId = room.roomId + "-" + std::to_string(seq);
        line.user = seq % 2 ? "me" : "bo";
        line.at = model::Instant(std::chrono::seconds(1'700'000'000 + static_cast<std::int64_t>(index * 100 + seq)));
        model::Payload payload;
        payload.kind = model::MessageKind::message;
        payload.text = "Message " + std::to_string(seq) + " of the room\nwith a second line";
        line.payload = std::move(payload);
        log.insert(std::move(line));
      }
      rooms.push_back(std::move(room));
    }
    model::testing::ModelSeed parts = model::testing::seed(*model_);
    parts.histories().logs.set(std::move(logs));
    parts.account().prefs.set(std::move(prefs));
    parts.directory().rooms.set(std::move(rooms));
  }

  std::filesystem::path folder_;
  kit::testing::ManualExecutor main_;
  async::ManualTimerSource timers_;
  std::unique_ptr<model::AppModel> model_;
  const corvane::app::look::CurrentAppearance appearance_;  // the list paints in the palette installed
  std::shared_ptr<desktop::ComponentModel> components_;
  std::unique_ptr<desktop::AppModelShell> shell_;
  std::unique_ptr<desktop::RoomListView> list_;
  std::size_t rooms_ = 0;
};

void ShellListRebuild(benchmark::State& state) {
  ShellListBench list(static_cast<std::size_t>(state.range(0)));
  std::uint64_t round = 0;
  for (auto _ : state) list.rebuildAfterOneChange(++round);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ShellListRebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both sizes in one run, the counter giving their ratio.
void ShellListRebuildRatio(benchmark::State& state) {
  ShellListBench small(100);
  ShellListBench large(1000);
  using Clock = std::chrono::steady_clock;
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  std::uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    const auto start = Clock::now();
    small.rebuildAfterOneChange(round);
    const auto middle = Clock::now();
    large.rebuildAfterOneChange(round);
    largeTime += Clock::now() - middle;
    smallTime += middle - start;
  }
  state.counters["ratio"] =
      smallTime.count() > 0 ? static_cast<double>(largeTime.count()) / static_cast<double>(smallTime.count()) : 0.0;
}
BENCHMARK(ShellListRebuildRatio)->Unit(benchmark::kMicrosecond);

// The list's first paint against its second, in one run: a new list for every round, so that every
// first paint starts with the list's caches empty (the process's own, such as fonts, stay warm).
// Only the two paints are timed, at a device pixel ratio of 2.
void ShellListRepaintRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{};
  Clock::duration warmTime{};
  // A new list of 100 rooms, laid out, its rows' texts worked out; an image of its size at ratio 2.
  const auto newList = [] {
    auto list = std::make_unique<ShellListBench>(100);
    list->show();
    list->workOutRows();
    return list;
  };
  const auto imageFor = [](const ShellListBench& list) {
    QImage image(list.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    return image;
  };
  // The process's first paint loads its fonts; that is no cost of the list's.
  {
    const auto list = newList();
    QImage image = imageFor(*list);
    list->paint(image);
  }
  for (auto _ : state) {
    const auto list = newList();
    QImage image = imageFor(*list);
    const auto start = Clock::now();
    list->paint(image);
    const auto middle = Clock::now();
    list->paint(image);
    const auto end = Clock::now();
    warmTime += end - middle;
    firstTime += middle - start;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["first_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(firstTime).count(),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["warm_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(warmTime).count(),
                                                 benchmark::Counter::kAvgIterations);
  state.counters["ratio"] =
      firstTime.count() > 0 ? static_cast<double>(warmTime.count()) / static_cast<double>(firstTime.count()) : 0.0;
}
BENCHMARK(ShellListRepaintRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

// The trust of one connection set-up, the first over a new reading of the system's certificates,
// the second over the same; the extra CA file holds one of the system's own certificates.
void TrustSetUpRatio(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "corvane-bench-extra-ca.pem";
  {
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QFile out(QString::fromStdString(file.string()));
    if (system.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(system.front().toPem()) < 0) {
      state.SkipWithError("no system certificate to trust");
      return;
    }
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{};
  Clock::duration secondTime{};
  for (auto _ : state) {
    const kit::SystemAuthorities system([] { return QSslConfiguration::systemCaCertificates(); });
    const auto start = Clock::now();
    benchmark::DoNotOptimize(kit::tlsConfiguration(file.string(), system));
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(kit::tlsConfiguration(file.string(), system));
    const auto end = Clock::now();
    firstTime += middle - start;
    secondTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  state.counters["first_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(firstTime).count(),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["second_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(secondTime).count(),
                                                   benchmark::Counter::kAvgIterations);
  state.counters["ratio"] =
      firstTime.count() > 0 ? static_cast<double>(secondTime.count()) / static_cast<double>(firstTime.count()) : 0.0;
}
BENCHMARK(TrustSetUpRatio)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
