// The help pages under long and hostile answers, on real threads (the main thread's executor and a
// pool of four), through the real widgets over a service that answers at once: the time from the
// service's answer until the page has settled (every page of the article shown, every picture in),
// how much of it the main thread was busy, and its longest single turn (one event delivered, as the
// application counts them in notify), in wall time and in the main thread's own processor time. The baseline in the same run lays out the article's bare text
// with setPlainText. The requests page with 10,000 requests against 100: its first showing and a
// refresh that changes one request, through the service's answer; and its list alone, given the
// requests' rows and one changed. Figures are ratios in one run; a page that has not settled after
// two minutes is reported as an error.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/async/ManualTimerSource.h"
#include "app/async/ThreadPool.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpTicketDelegate.h"
#include "app/desktop/help/HelpTicketView.h"
#include "app/desktop/help/HelpTicketsView.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/help/HtmlSanitizer.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/testing/picture_bytes.h"
#include "bench/main_thread_settling.h"

namespace corvane::app::desktop::help {
namespace {

using Clock = std::chrono::steady_clock;
using app::help::testing::FakeAnswer;
using app::help::testing::FakeCall;

constexpr int kWidth = 640;
constexpr auto kDeadline = std::chrono::minutes(2);

// The application, timing each event it delivers at the outermost level: one turn of the main
// thread.
class TurnTimingApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    // Other threads deliver events of their own too (a document handed to the main thread).
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const auto took = Clock::now() - start;
    busy_ += took;
    longest_ = std::max(longest_, took);
    longestCpuMs_ = std::max(longestCpuMs_, threadCpuMs() - cpuStart);
    return handled;
  }

  void restart() {
    busy_ = {};
    longest_ = {};
    longestCpuMs_ = 0;
  }
  double busyMs() const { return std::chrono::duration<double, std::milli>(busy_).count(); }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  // The longest turn in the main thread's own processor time: on a loaded machine, what the turn
  // itself cost without the time other programs had the processor.
  double longestCpuMs() const { return longestCpuMs_; }

 private:
  int depth_ = 0;
  Clock::duration busy_{};
  Clock::duration longest_{};
  double longestCpuMs_ = 0;

  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
};

TurnTimingApplication& application() { return *static_cast<TurnTimingApplication*>(QCoreApplication::instance()); }

std::string section(int n) {
  return "<h3>Section " + std::to_string(n) + "</h3><p>Open <b>Settings</b>, then <i>Help</i>. See "
         "<a href=\"/help/kb/page-" + std::to_string(n) + "\">the next page</a> &amp; read on.</p>"
         "<ul><li>First step of the list</li><li>Second step</li></ul>";
}

std::string pictureTag(int address, int height) {
  std::string tag = "<img src=\"/help/kb/media/p" + std::to_string(address) + ".png\"";
  if (height > 0) tag += " height=\"" + std::to_string(height) + "\"";
  return tag + ">";
}

// About 1 MiB of ordinary article, with `pictures` images spread evenly through it (each of the
// `distinct` addresses in turn, asking to be `height` tall when given).
std::string article(int pictures = 0, int distinct = 1, int height = 0) {
  const std::size_t limit = corvane::app::help::maxArticleBytes - 400;
  const std::size_t tagBytes = pictureTag(distinct, height).size() + 4;
  const std::size_t pictureBytes = static_cast<std::size_t>(pictures) * tagBytes;
  const std::size_t sections = (limit - pictureBytes) / (section(0).size() + 8);
  std::string html;
  std::size_t placed = 0;
  for (std::size_t n = 0; n < sections; ++n) {
    html += section(static_cast<int>(n));
    while (placed < static_cast<std::size_t>(pictures) && placed * sections <= n * static_cast<std::size_t>(pictures)) {
      html += pictureTag(static_cast<int>(placed % static_cast<std::size_t>(distinct)), height);
      ++placed;
    }
  }
  while (placed < static_cast<std::size_t>(pictures)) {
    html += pictureTag(static_cast<int>(placed % static_cast<std::size_t>(distinct)), height);
    ++placed;
  }
  return html;
}

std::string tablesNested(int depth, std::size_t bytes) {
  std::string unit = "cell text";
  for (int level = 0; level < depth; ++level) unit = "<table><tr><td>" + unit + "</td><td>x</td></tr></table>";
  std::string html;
  while (html.size() + unit.size() < bytes) html += unit;
  return html;
}

std::string attributeTag() {
  std::string html = "<p";
  while (html.size() < corvane::app::help::maxArticleBytes - 100) html += " data-x=\"y\"";
  return html + ">one tag</p>";
}

std::string articleAnswer(const std::string& html, std::optional<std::string> summary = {}) {
  nlohmann::json body{{"slug", "bench"}, {"title", "Bench"}, {"related", nlohmann::json::array()}};
  if (summary) body["summary"] = *summary;
  return nlohmann::json{{"article", body}, {"html", html}}.dump();
}

std::string plainTextOf(const std::string& html) {
  QTextDocument source;
  source.setHtml(QString::fromStdString(html));
  return source.toPlainText().toStdString();
}

// One help page over a fresh world: the page is made with its load held, then the service answers
// and the main thread runs until `settled`.
struct PageRun {
  app::help::testing::FakeHelpService service;
  bench::CountingExecutor main;
  async::ThreadPool pool{4};
  async::ManualTimerSource timers;
  look::CurrentAppearance appearance;
  std::shared_ptr<testing::FakeHelpScreenModel> model = std::make_shared<testing::FakeHelpScreenModel>(service, &pool);

  HelpContext context() { return HelpContext{model, &main, &timers, appearance, &pool}; }

  // After the page went: what it left running ends (abandoned or cancelled) before the world goes.
  void finish() {
    service.dropHeld();
    while (!main.idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }

  // The wall time until `settled` held, with the main thread's figures in the state's counters;
  // none past the deadline.
  template <class Settled>
  std::optional<double> answerAndSettle(const std::string& answer, Settled settled) {
    application().restart();
    const auto start = Clock::now();
    service.answer(FakeAnswer::ok(answer));
    while (!(main.idle() && settled())) {
      if (Clock::now() - start > kDeadline) return std::nullopt;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // What Qt put off to the next turn (the layout of the page around the article, its painting).
    QCoreApplication::processEvents();
    return wall;
  }
};

// A help page made over a context, and the test of its having shown everything.
struct MadePage {
  HelpPage* page;
  std::function<bool()> settled;
};

// The figures of the page `make` builds, shown in a stack with its load held, once the service
// answers `answer` with these pictures fetchable.
void timePage(benchmark::State& state, const std::string& answer, const std::map<std::string, QByteArray>& pictures,
              const std::function<MadePage(const HelpContext&)>& make) {
  double busy = 0;
  double longest = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    PageRun run;
    run.model->images = pictures;
    run.service.holdAll();
    std::optional<double> wall;
    {
      const MadePage made = make(run.context());
      HelpStack stack(run.context(), made.page);
      stack.setAttribute(Qt::WA_DontShowOnScreen);
      stack.resize(kWidth, 900);
      stack.show();
      QCoreApplication::processEvents();
      wall = run.answerAndSettle(answer, made.settled);
    }
    run.finish();
    if (!wall) {
      state.SkipWithError("the page did not settle within two minutes");
      break;
    }
    state.SetIterationTime(*wall);
    busy += application().busyMs();
    longest = std::max(longest, application().longestMs());
    longestCpu = std::max(longestCpu, application().longestCpuMs());
  }
  state.counters["main_ms"] = benchmark::Counter(busy, benchmark::Counter::kAvgIterations);
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
}

void articlePage(benchmark::State& state, const std::string& answer, const std::map<std::string, QByteArray>& pictures) {
  timePage(state, answer, pictures, [](const HelpContext& context) {
    auto* view = new HelpArticleView(context, "bench");
    return MadePage{view, [view] { return view->settled(); }};
  });
}

std::map<std::string, QByteArray> distinctPictures(int count, int width, int height) {
  std::map<std::string, QByteArray> pictures;
  const QByteArray bytes = corvane::app::model::testing::pngPicture(width, height);
  for (int i = 0; i < count; ++i) pictures["https://help.example/help/kb/media/p" + std::to_string(i) + ".png"] = bytes;
  return pictures;
}

void BM_HelpPage_PlainText(benchmark::State& state) {
  const QString text = QString::fromStdString(plainTextOf(article()));
  for (auto _ : state) {
    const auto start = Clock::now();
    QTextDocument document;
    document.setPlainText(text);
    document.setTextWidth(kWidth);
    benchmark::DoNotOptimize(document.size());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_HelpPage_Article(benchmark::State& state) { articlePage(state, articleAnswer(article()), {}); }

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// One side's figures of one repetition: the main thread's processor time, the whole process's
// (the pool's reading included) and the wall clock's, in milliseconds.
struct SideTimes {
  std::vector<double> mainCpu;
  std::vector<double> processCpu;
  std::vector<double> wall;
};

// The goal's figures: the 1 MiB article through its page against setPlainText of its bare text,
// the two alternated in one run, each side's median over the repetitions. "ratio" is the main
// thread's processor time (what the machine's other load disturbs least), "process_ratio" the
// whole process's processor time (the pool's work included), "wall_ratio" the wall clock's; the
// longest main-thread turn is the largest of any repetition.
void BM_HelpPage_ArticleAgainstPlainText(benchmark::State& state) {
  const std::string html = article();
  const std::string answer = articleAnswer(html);
  const QString text = QString::fromStdString(plainTextOf(html));
  SideTimes plain;
  SideTimes page;
  double longest = 0;
  double longestCpu = 0;
  const auto plainOnce = [&] {
    const auto wallStart = Clock::now();
    const double cpuStart = threadCpuMs();
    const double processStart = processCpuMs();
    {
      QTextDocument document;
      document.setPlainText(text);
      document.setTextWidth(kWidth);
      benchmark::DoNotOptimize(document.size());
    }
    plain.mainCpu.push_back(threadCpuMs() - cpuStart);
    plain.processCpu.push_back(processCpuMs() - processStart);
    plain.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count());
    return true;
  };
  const auto pageOnce = [&] {
    PageRun run;
    run.service.holdAll();
    bool settled = false;
    {
      auto* view = new HelpArticleView(run.context(), "bench");
      HelpStack stack(run.context(), view);
      stack.setAttribute(Qt::WA_DontShowOnScreen);
      stack.resize(kWidth, 900);
      stack.show();
      QCoreApplication::processEvents();
      const auto wallStart = Clock::now();
      const double cpuStart = threadCpuMs();
      const double processStart = processCpuMs();
      settled = run.answerAndSettle(answer, [view] { return view->settled(); }).has_value();
      page.mainCpu.push_back(threadCpuMs() - cpuStart);
      page.processCpu.push_back(processCpuMs() - processStart);
      page.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count());
      longest = std::max(longest, application().longestMs());
      longestCpu = std::max(longestCpu, application().longestCpuMs());
    }
    run.finish();
    return settled;
  };
  std::uint64_t round = 0;
  for (auto _ : state) {
    // Each side goes first in every other repetition, so that neither always finds the heap and
    // the caches the other left.
    const bool ok = ++round % 2 == 1 ? plainOnce() && pageOnce() : pageOnce() && plainOnce();
    if (!ok) {
      state.SkipWithError("the page did not settle within two minutes");
      break;
    }
  }
  const auto ratio = [](const std::vector<double>& more, const std::vector<double>& base) {
    const double fewer = medianOf(base);
    return fewer > 0 ? medianOf(more) / fewer : 0.0;
  };
  state.counters["ratio"] = ratio(page.mainCpu, plain.mainCpu);
  state.counters["process_ratio"] = ratio(page.processCpu, plain.processCpu);
  state.counters["wall_ratio"] = ratio(page.wall, plain.wall);
  state.counters["plain_cpu_ms"] = medianOf(plain.mainCpu);
  state.counters["page_cpu_ms"] = medianOf(page.mainCpu);
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
}

// 30 pictures of 400 × 300 through the article; without them, the same article whose pictures
// cannot be fetched.
void BM_HelpPage_Article30Pictures(benchmark::State& state) {
  articlePage(state, articleAnswer(article(30, 30)), distinctPictures(30, 400, 300));
}
void BM_HelpPage_Article30PicturesMissing(benchmark::State& state) {
  articlePage(state, articleAnswer(article(30, 30)), {});
}

// One picture used 4,300 times, each asking to be 2,000 px tall.
void BM_HelpPage_OnePicture4300Uses(benchmark::State& state) {
  articlePage(state, articleAnswer(article(4300, 1, 2000)), distinctPictures(1, 400, 300));
}
void BM_HelpPage_OnePicture4300UsesMissing(benchmark::State& state) {
  articlePage(state, articleAnswer(article(4300, 1, 2000)), {});
}

void BM_HelpPage_TablesNested10Deep(benchmark::State& state) {
  articlePage(state, articleAnswer(tablesNested(10, 419 * 1024)), {});
}

void BM_HelpPage_OneTagOfAttributes(benchmark::State& state) { articlePage(state, articleAnswer(attributeTag()), {}); }

// A 165 KB progressive JPEG of thousands of scans as the article's picture.
void BM_HelpPage_ScanBombPicture(benchmark::State& state) {
  QByteArray bomb = corvane::app::model::testing::jpegWithScans(
      corvane::app::model::testing::progressiveJpegPicture(64, 64), 2000);
  bomb.truncate(std::min<qsizetype>(bomb.size(), 165'000));
  bomb.append(QByteArray::fromHex("ffd9"));
  articlePage(state, articleAnswer("<p>Chart: <img src=\"/help/kb/media/p0.png\"></p>"),
              {{"https://help.example/help/kb/media/p0.png", bomb}});
}

void BM_HelpPage_LongSummary(benchmark::State& state) {
  std::string summary;
  while (summary.size() < static_cast<std::size_t>(state.range(0)) * 1024 * 1024) summary += "Summary words ";
  articlePage(state, articleAnswer("<p>Short body.</p>", summary), {});
}

// A request whose reply from support is this many MiB.
void BM_HelpPage_LongReply(benchmark::State& state) {
  std::string body;
  while (body.size() < static_cast<std::size_t>(state.range(0)) * 1024 * 1024) body += "A long answer from support. ";
  const std::string answer =
      nlohmann::json{{"ticket", nlohmann::json::parse(testing::ticketJson(testing::ticket("1", "open")))},
                     {"messages", nlohmann::json::array({{{"id", "m1"},
                                                          {"mine", false},
                                                          {"authorName", "Sam"},
                                                          {"body", body},
                                                          {"createdAt", "t"}}})}}
          .dump();
  timePage(state, answer, {}, [](const HelpContext& context) {
    auto* view = new HelpTicketView(context, "1");
    return MadePage{view, [view] { return view->title() != "Request"; }};
  });
}

// `count` requests, most open, every third solved and every fifth waiting for the user; the first
// one's status `firstStatus`.
std::string requestsAnswer(int count, const std::string& firstStatus = "open") {
  std::vector<app::help::HelpTicket> tickets;
  tickets.reserve(static_cast<std::size_t>(count));
  for (int at = 0; at < count; ++at) {
    tickets.push_back(testing::ticket(std::to_string(at + 1), at == 0 ? firstStatus : (at % 3 == 2 ? "solved" : "open"),
                                      at % 5 == 4));
  }
  return testing::ticketsAnswer(tickets);
}

// The requests page's figures for one list: from the service's answer to the page settled with
// every row measured and laid out, then from a refresh, whose answer changes the first request's status, to that row
// settled again. The longest turns are the main thread's longest single event in each; the main
// thread's time is all its events took until every row showed (the answer is decoded on the pool).
struct RequestsFigures {
  double firstMs = 0;
  double firstMainMs = 0;
  double firstLongestTurnMs = 0;
  double firstLongestTurnCpuMs = 0;
  double refreshMs = 0;
  double refreshLongestTurnMs = 0;
};

// The list holds `count` rows, each measured and laid out (thousands take several turns).
bool laidOut(const FormList& list, int count) {
  return list.model()->rowCount() == count && !list.measuring() &&
         list.visualRect(list.model()->index(count - 1, 0)).isValid();
}

std::optional<RequestsFigures> requestsPage(int count) {
  PageRun run;
  run.service.holdAll();
  const std::string first = requestsAnswer(count);
  const std::string refreshed = requestsAnswer(count, "solved");
  RequestsFigures figures;
  bool settled = false;
  {
    auto* view = new HelpTicketsView(run.context());
    HelpStack stack(run.context(), view);
    stack.setAttribute(Qt::WA_DontShowOnScreen);
    stack.resize(kWidth, 900);
    stack.show();
    QCoreApplication::processEvents();
    const FormList& list = *view->requestList();
    const std::optional<double> shown =
        run.answerAndSettle(first, [&list, count] { return laidOut(list, count); });
    figures.firstLongestTurnMs = application().longestMs();
    figures.firstMainMs = application().busyMs();
    figures.firstLongestTurnCpuMs = application().longestCpuMs();
    if (shown) {
      figures.firstMs = *shown * 1e3;
      view->refresh();
      QCoreApplication::processEvents();
      const QString open = list.model()->index(0, 0).data(HelpTicketItems::CaptionRole).toString();
      const std::optional<double> again = run.answerAndSettle(refreshed, [&list, &open, count] {
        return list.model()->index(0, 0).data(HelpTicketItems::CaptionRole).toString() != open &&
               laidOut(list, count);
      });
      figures.refreshLongestTurnMs = application().longestMs();
      if (again) figures.refreshMs = *again * 1e3;
      settled = again.has_value();
    }
  }
  run.finish();
  if (!settled) return std::nullopt;
  return figures;
}

// The requests page with 10,000 requests against 100, in one run: "first_ratio" is the time from
// the answer to every row shown, "first_main_ratio" the main thread's time in it, "refresh_ratio"
// that of a refresh that changes one request, "longest_turn_first_ratio" the longest main-thread
// turn of the first showing, each the 10,000 list's over the 100 list's (100 when the cost grows in
// step with the list); the main thread's time in the first showing and the longest main-thread
// turns, of each list.
void BM_HelpRequests_TenThousandAgainstHundred(benchmark::State& state) {
  RequestsFigures small;
  RequestsFigures large;
  for (auto _ : state) {
    const std::optional<RequestsFigures> smallNow = requestsPage(100);
    const std::optional<RequestsFigures> largeNow = requestsPage(10'000);
    if (!smallNow || !largeNow) {
      state.SkipWithError("the requests page did not settle within two minutes");
      break;
    }
    small.firstMs += smallNow->firstMs;
    small.firstMainMs += smallNow->firstMainMs;
    small.refreshMs += smallNow->refreshMs;
    large.firstMs += largeNow->firstMs;
    large.firstMainMs += largeNow->firstMainMs;
    large.refreshMs += largeNow->refreshMs;
    large.firstLongestTurnMs = std::max(large.firstLongestTurnMs, largeNow->firstLongestTurnMs);
    large.firstLongestTurnCpuMs = std::max(large.firstLongestTurnCpuMs, largeNow->firstLongestTurnCpuMs);
    large.refreshLongestTurnMs = std::max(large.refreshLongestTurnMs, largeNow->refreshLongestTurnMs);
    small.firstLongestTurnMs = std::max(small.firstLongestTurnMs, smallNow->firstLongestTurnMs);
    small.firstLongestTurnCpuMs = std::max(small.firstLongestTurnCpuMs, smallNow->firstLongestTurnCpuMs);
    small.refreshLongestTurnMs = std::max(small.refreshLongestTurnMs, smallNow->refreshLongestTurnMs);
  }
  const auto ratio = [](double more, double fewer) { return fewer > 0 ? more / fewer : 0.0; };
  state.counters["first_ratio"] = ratio(large.firstMs, small.firstMs);
  state.counters["first_main_ratio"] = ratio(large.firstMainMs, small.firstMainMs);
  state.counters["longest_turn_first_ratio"] = ratio(large.firstLongestTurnMs, small.firstLongestTurnMs);
  state.counters["refresh_ratio"] = ratio(large.refreshMs, small.refreshMs);
  state.counters["longest_turn_first_ms"] = large.firstLongestTurnMs;
  state.counters["longest_turn_first_cpu_ms"] = large.firstLongestTurnCpuMs;
  state.counters["longest_turn_refresh_ms"] = large.refreshLongestTurnMs;
  const auto perIteration = [&state](double total) { return total / static_cast<double>(state.iterations()); };
  state.counters["first_main_ms"] = perIteration(large.firstMainMs);
  state.counters["first_main_100_ms"] = perIteration(small.firstMainMs);
  state.counters["longest_turn_first_100_ms"] = small.firstLongestTurnMs;
  state.counters["longest_turn_first_cpu_100_ms"] = small.firstLongestTurnCpuMs;
  state.counters["longest_turn_refresh_100_ms"] = small.refreshLongestTurnMs;
}

// The requests' list alone, as the page shows it (its model, a list of rows of their own heights
// and their delegate, in a form of the page's width), without the service's answer to decode nor
// the rows' texts to work out (the page does both on the pool):
// the list given `count` requests, laid out and painted; then given the same requests with the
// first one's status changed, laid out and painted again. Each step and each round of the event
// loop after it is timed as one turn.
struct RequestsListFigures {
  double firstMs = 0;
  double changeMs = 0;
  double longestTurnMs = 0;
};

RequestsListFigures requestsList(int count, QImage& canvas) {
  std::vector<app::help::HelpTicket> tickets;
  tickets.reserve(static_cast<std::size_t>(count));
  for (int at = 0; at < count; ++at) tickets.push_back(testing::ticket(std::to_string(at + 1), at % 3 == 2 ? "solved" : "open"));
  std::vector<app::help::HelpTicket> changed = tickets;
  changed.front().status = "solved";

  RequestsListFigures figures;
  const auto turn = [&figures](auto&& work) {
    const auto start = Clock::now();
    work();
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.longestTurnMs = std::max(figures.longestTurnMs, took);
    return took;
  };
  QScrollArea form;
  form.setAttribute(Qt::WA_DontShowOnScreen);
  form.setWidgetResizable(true);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  HelpTicketItems items;
  auto* list = new FormList;
  list->setUniformItemSizes(false);
  list->setItemDelegate(new HelpTicketDelegate([] { return look::Appearance::light; }, list));
  list->setModel(&items);
  column->addWidget(list);
  column->addStretch(1);
  form.setWidget(content);
  form.resize(canvas.size());
  form.show();
  QCoreApplication::processEvents();
  // Rounds of the event loop until every row is measured and laid out, then a painting.
  const auto settle = [&] {
    double took = 0;
    const QModelIndex last = items.index(items.rowCount() - 1);
    const auto start = Clock::now();
    do {
      took += turn([] { QCoreApplication::processEvents(); });
    } while ((list->measuring() || !list->visualRect(last).isValid()) && Clock::now() - start < kDeadline);
    return took + turn([&] { form.render(&canvas); });
  };
  // The rows' texts are worked out on the pool in the page: not timed here.
  std::vector<HelpTicketItems::Row> rows = HelpTicketItems::rowsOf(std::move(tickets));
  std::vector<HelpTicketItems::Row> changedRows = HelpTicketItems::rowsOf(std::move(changed));
  figures.firstMs = turn([&] { items.setRows(std::move(rows)); });
  figures.firstMs += settle();
  figures.changeMs = turn([&] { items.setRows(std::move(changedRows)); });
  figures.changeMs += settle();
  return figures;
}

// The requests' list of 10,000 requests against 100, in one run: "first_ratio" and "change_ratio"
// are the 10,000 list's times over the 100 list's, for its first showing and for a new list that
// changes one request; "longest_turn_ms" the 10,000 list's longest main-thread turn.
void BM_HelpRequestsList_TenThousandAgainstHundred(benchmark::State& state) {
  QImage canvas(kWidth, 900, QImage::Format_ARGB32_Premultiplied);
  RequestsListFigures small;
  RequestsListFigures large;
  for (auto _ : state) {
    const RequestsListFigures smallNow = requestsList(100, canvas);
    const RequestsListFigures largeNow = requestsList(10'000, canvas);
    small.firstMs += smallNow.firstMs;
    small.changeMs += smallNow.changeMs;
    small.longestTurnMs = std::max(small.longestTurnMs, smallNow.longestTurnMs);
    large.firstMs += largeNow.firstMs;
    large.changeMs += largeNow.changeMs;
    large.longestTurnMs = std::max(large.longestTurnMs, largeNow.longestTurnMs);
  }
  const auto ratio = [](double more, double fewer) { return fewer > 0 ? more / fewer : 0.0; };
  state.counters["first_ratio"] = ratio(large.firstMs, small.firstMs);
  state.counters["change_ratio"] = ratio(large.changeMs, small.changeMs);
  state.counters["first_ms_10000"] = large.firstMs / static_cast<double>(state.iterations());
  state.counters["change_ms_10000"] = large.changeMs / static_cast<double>(state.iterations());
  state.counters["longest_turn_ms"] = large.longestTurnMs;
  state.counters["longest_turn_100_ms"] = small.longestTurnMs;
}

}  // namespace
}  // namespace corvane::app::desktop::help

using namespace corvane::app::desktop::help;
BENCHMARK(BM_HelpPage_PlainText)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_ArticleAgainstPlainText)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_Article)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_Article30Pictures)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_Article30PicturesMissing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_OnePicture4300Uses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_OnePicture4300UsesMissing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_TablesNested10Deep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_OneTagOfAttributes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_ScanBombPicture)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_LongSummary)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpRequests_TenThousandAgainstHundred)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpRequestsList_TenThousandAgainstHundred)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpPage_LongReply)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TurnTimingApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
