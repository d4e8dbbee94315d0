// The program's start over a device cache of 1,000 rooms against 2 rooms, both in one run: the
// main window put together as the program puts it (the root view with the home screen of
// makeHomeScreen, the badge's and the notifications' watches, a pool of four threads beside the
// main thread), shown offscreen, the model started, and the event loop run until the room list has
// settled: every job run, every room listed with its row, and the list painted after its last
// change of rows. The counter "ratio" is the 1,000-room start's time over the 2-room start's;
// "cpu_ratio" the same for the main thread's CPU time (what the machine's other load leaves out);
// "first_frame_ratio" the same for the time to the list's first frame whose first screen of rows
// (eight, or every room when fewer) shows names and previews; "empty_frames" counts the frames of
// either start that said "No conversations yet." (none is right: the account has rooms);
// "plans" counts the section plans the large list took, "rows" the rows it worked out one by one,
// "paints" the list's paints during its start, "room_lists" how many times it asked for the room list.
// ./build/bench/corvane_shell_bench --benchmark_filter=ProgramStart
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QMainWindow>

#include "app/async/QtTimerSource.h"
#include "app/async/ThreadPool.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/HomeScreen.h"
#include "app/desktop/shell/HomeView.h"
#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/MessageNotificationWatch.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/RootView.h"
#include "app/desktop/shell/ShellModelWatch.h"
#include "app/look/CurrentAppearance.h"
#include "bench/cached_rooms_model.h"
#include "bench/main_thread_settling.h"

namespace {

namespace async = corvane::app::async;
namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;
namespace bench = corvane::app::bench;

using Clock = std::chrono::steady_clock;

// The CPU time of the calling thread: the main thread's work, whatever else the machine runs.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Counts the paints of the room list's viewport, and the paints since its rows last came or went
// (a change of rows always repaints the list).
class ListPaints final : public QObject {
 public:
  explicit ListPaints(const desktop::RoomListView& list) {
    list.list()->viewport()->installEventFilter(this);
    const desktop::RoomListItems* items = &list.items();
    const auto rowsMoved = [this] { sinceRows_ = 0; };
    connect(items, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(items, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(items, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(items, &QAbstractItemModel::layoutChanged, this, rowsMoved);
  }
  std::uint64_t total() const { return total_; }
  bool paintedSinceRowsMoved() const { return sinceRows_ > 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++total_;
      ++sinceRows_;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::uint64_t total_ = 0;
  std::uint64_t sinceRows_ = 0;
};

// The frames the room list of one window paints, watched from the application as they begin (the
// list is made and first painted within one turn of the event loop): the first one whose first
// screen of rows shows names and previews, and those that say there are no conversations.
class ListFrames final : public QObject {
 public:
  ListFrames(const QWidget& window, std::size_t rooms) : window_(window), rows_(std::min<std::size_t>(rooms, 8)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~ListFrames() override { QCoreApplication::instance()->removeEventFilter(this); }
  ListFrames(const ListFrames&) = delete;
  ListFrames& operator=(const ListFrames&) = delete;

  std::optional<Clock::time_point> firstNamed() const { return firstNamed_; }
  std::uint64_t emptyFrames() const { return emptyFrames_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    // The list view's viewport, in the list of this window.
    QObject* scroller = watched->parent();
    auto* list = qobject_cast<desktop::RoomListView*>(scroller != nullptr ? scroller->parent() : nullptr);
    if (list == nullptr || list->window() != &window_) return false;
    const desktop::RoomListItems& items = list->items();
    int named = 0;
    for (int row = 0; row < items.rowCount() && named < static_cast<int>(rows_); ++row) {
      const desktop::PlanItem& item = items.item(row);
      if (item.kind == desktop::PlanItem::Kind::emptyText && item.title == desktop::kNoConversationsText) {
        ++emptyFrames_;
      }
      if (item.kind != desktop::PlanItem::Kind::row) continue;
      const desktop::RoomRowDisplay& display = items.display(row);
      if (display.loading || !display.time) break;
      ++named;
    }
    if (!firstNamed_ && rows_ > 0 && named == static_cast<int>(rows_)) firstNamed_ = Clock::now();
    return false;
  }

 private:
  const QWidget& window_;
  const std::size_t rows_;
  std::optional<Clock::time_point> firstNamed_;
  std::uint64_t emptyFrames_ = 0;
};

// The program's main window over an unstarted model of `rooms` cached rooms, as ApplicationShell
// builds it; the parts that reach the desktop (the menu's delegate, the tray, the notification
// service) are left out: their cost does not depend on the rooms.
class ProgramWindow {
 public:
  ProgramWindow(std::size_t rooms, bench::CountingExecutor& main, async::Executor& pool)
      : opened_(rooms, &main, &pool),
        facts_(std::make_shared<desktop::AppModelFacts>(opened_.model())),
        components_{std::make_shared<desktop::AppModelComponents>(opened_.model(), facts_), &main, &appearance_},
        shell_(std::make_shared<desktop::AppModelShell>(opened_.model(), facts_)) {
    model::AppModel& model = opened_.model();
    home_ = desktop::makeHomeScreen(desktop::HomeScreenParts{
        model, main, pool, timers_, components_, facts_, &commands_, opened_.defaults(),
        [clock = opened_.clock()] { return std::chrono::time_point_cast<model::Instant::duration>(clock->now()); },
        nullptr, shell_});
    desktop::RootViewFactories factories;
    factories.home = [this] { return std::unique_ptr<QWidget>(home_(nullptr)); };
    window_.resize(1100, 720);
    root_ = new desktop::RootView(*shell_, std::move(factories), main, appearance_, &window_);
    window_.setCentralWidget(root_);
    // No lock here: the lock window never shows, so its content is an empty widget.
    lock_ = std::make_unique<desktop::LockWindowController>([] { return std::make_unique<QWidget>(); });
    watch_ = std::make_unique<desktop::ShellModelWatch>(*shell_, *lock_, [](int) {});
    messages_ = std::make_unique<desktop::MessageNotificationWatch>(
        *shell_,
        desktop::MessageNotificationWatch::Hooks{[](const desktop::DesktopNotification&) {}, [] { return true; }, {}});
  }
  ~ProgramWindow() {
    opened_.model().resetSession();
    frames_.reset();
    paints_.reset();
    messages_.reset();
    watch_.reset();
    lock_.reset();
    delete window_.takeCentralWidget();
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Shows the window and starts the model, as ApplicationShell::start does.
  void start() {
    frames_ = std::make_unique<ListFrames>(window_, opened_.rooms());
    window_.show();
    opened_.start();
  }
  // When the list first showed its first screen's names; none before.
  std::optional<Clock::time_point> firstNamed() const { return frames_ ? frames_->firstNamed() : std::nullopt; }
  std::uint64_t emptyFrames() const { return frames_ ? frames_->emptyFrames() : 0; }

  // The model settled, the home window's list holds every room and has painted since its rows
  // last came or went.
  bool settled() {
    if (!opened_.settled()) return false;
    desktop::RoomListView* list = roomList();
    if (list == nullptr) return false;
    if (!paints_) paints_ = std::make_unique<ListPaints>(*list);
    return list->items().rowOf(desktop::PlanItem::Kind::row, bench::cachedRoomId(opened_.rooms() - 1)) >= 0 &&
           paints_->paintedSinceRowsMoved();
  }

  // The home window's room list; null while the root shows something else.
  desktop::RoomListView* roomList() const {
    auto* home = qobject_cast<desktop::HomeView*>(root_->currentContent());
    return home == nullptr ? nullptr : qobject_cast<desktop::RoomListView*>(home->listColumn()->list());
  }
  std::uint64_t paints() const { return paints_ ? paints_->total() : 0; }
  std::uint64_t roomListsRead() const { return opened_.roomListsRead(); }

 private:
  bench::CachedRoomsModel opened_;
  corvane::app::look::CurrentAppearance appearance_;
  std::shared_ptr<desktop::AppModelFacts> facts_;
  desktop::ComponentContext components_;
  std::shared_ptr<desktop::AppModelShell> shell_;
  std::shared_ptr<async::QtTimerSource> timers_ = std::make_shared<async::QtTimerSource>();
  desktop::HomeCommands commands_;
  desktop::HomeFactory home_;
  QMainWindow window_;
  desktop::RootView* root_ = nullptr;
  std::unique_ptr<desktop::LockWindowController> lock_;
  std::unique_ptr<desktop::ShellModelWatch> watch_;
  std::unique_ptr<desktop::MessageNotificationWatch> messages_;
  std::unique_ptr<ListPaints> paints_;
  std::unique_ptr<ListFrames> frames_;
};

// Starts the program and runs it until it settled; false when it did not within a minute.
bool startUntilSettled(ProgramWindow& program, bench::CountingExecutor& main) {
  program.start();
  return bench::runUntilSettled(main, [&program] { return program.settled(); });
}

// The small and the large start out of line and apart, so that a profiler can collect either
// alone: valgrind --tool=callgrind --toggle-collect='*startLargeUntilSettled*'.
[[gnu::noinline, gnu::no_icf]] bool startSmallUntilSettled(ProgramWindow& program, bench::CountingExecutor& main) {
  return startUntilSettled(program, main);
}
[[gnu::noinline, gnu::no_icf]] bool startLargeUntilSettled(ProgramWindow& program, bench::CountingExecutor& main) {
  return startUntilSettled(program, main);
}

void BM_ProgramStartOfAThousandRoomsAgainstTwo(benchmark::State& state) {
  constexpr std::size_t kSmallRooms = 2;
  constexpr std::size_t kLargeRooms = 1'000;
  bench::CountingExecutor main;
  async::ThreadPool pool(4);
  Clock::duration smallTime{};
  Clock::duration largeTime{};
  std::chrono::nanoseconds smallCpu{};
  std::chrono::nanoseconds largeCpu{};
  Clock::duration smallFirst{};
  Clock::duration largeFirst{};
  std::uint64_t emptyFrames = 0;
  std::size_t plans = 0;
  std::size_t rows = 0;
  std::uint64_t paints = 0;
  std::uint64_t roomLists = 0;
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto small = std::make_unique<ProgramWindow>(kSmallRooms, main, pool);
    auto large = std::make_unique<ProgramWindow>(kLargeRooms, main, pool);
    state.ResumeTiming();
    bool smallSettled = false;
    bool largeSettled = false;
    bool smallNamed = false;
    bool largeNamed = false;
    const auto startOne = [&main, &large](ProgramWindow& program, std::chrono::nanoseconds& cpu,
                                          Clock::duration& time, Clock::duration& first, bool& settled, bool& named) {
      const auto start = Clock::now();
      const auto startCpu = threadCpuTime();
      settled = &program == large.get() ? startLargeUntilSettled(program, main) : startSmallUntilSettled(program, main);
      cpu += threadCpuTime() - startCpu;
      time += Clock::now() - start;
      const std::optional<Clock::time_point> shown = program.firstNamed();
      named = shown.has_value();
      if (shown) first += *shown - start;
    };
    // Each in turn goes first, so that neither always finds the heap the other left.
    if (++round % 2 == 1) {
      startOne(*small, smallCpu, smallTime, smallFirst, smallSettled, smallNamed);
      startOne(*large, largeCpu, largeTime, largeFirst, largeSettled, largeNamed);
    } else {
      startOne(*large, largeCpu, largeTime, largeFirst, largeSettled, largeNamed);
      startOne(*small, smallCpu, smallTime, smallFirst, smallSettled, smallNamed);
    }
    state.PauseTiming();
    if (!smallSettled || !largeSettled) {
      state.SkipWithError("a start did not settle");
      break;
    }
    if (!smallNamed || !largeNamed) {
      state.SkipWithError("a start never showed its first screen's names");
      break;
    }
    emptyFrames += small->emptyFrames() + large->emptyFrames();
    if (const desktop::RoomListView* list = large->roomList(); list != nullptr) {
      plans = list->items().plansTaken();
      rows = list->items().rowsChanged();
    }
    paints = large->paints();
    roomLists = large->roomListsRead();
    large.reset();
    small.reset();
    (void)bench::runUntilSettled(main, [] { return true; });
    state.ResumeTiming();
  }
  const auto ratio = [](auto large, auto small) {
    return small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
  };
  const auto perStart = [](auto time) {
    return benchmark::Counter(std::chrono::duration<double, std::milli>(time).count(),
                              benchmark::Counter::kAvgIterations);
  };
  state.counters["ratio"] = ratio(largeTime, smallTime);
  state.counters["first_frame_ratio"] = ratio(largeFirst, smallFirst);
  state.counters["small_first_ms"] = perStart(smallFirst);
  state.counters["large_first_ms"] = perStart(largeFirst);
  state.counters["empty_frames"] = static_cast<double>(emptyFrames);
  state.counters["cpu_ratio"] = ratio(largeCpu, smallCpu);
  state.counters["small_ms"] = perStart(smallTime);
  state.counters["large_ms"] = perStart(largeTime);
  state.counters["small_cpu_ms"] = perStart(smallCpu);
  state.counters["large_cpu_ms"] = perStart(largeCpu);
  state.counters["plans"] = static_cast<double>(plans);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["paints"] = static_cast<double>(paints);
  state.counters["room_lists"] = static_cast<double>(roomLists);
}
BENCHMARK(BM_ProgramStartOfAThousandRoomsAgainstTwo)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
