// A message through the real model (AppModel and its keyed changes) into the real conversation
// screen (RoomView over its rows, the message list, the composer), each a ratio measured in one run:
// - one incoming message into an open conversation of 10,000 lines against one of 100 lines, from
//   the event to the painted view (goal at most 1.5);
// - one message into another room while a 10,000-line conversation is open, against the same with
//   no conversation open (goal at most 1.2);
// - from the composer's Ctrl+Return to the painted pending row, and from the core's sent event to
//   the painted sent row, each against painting the unchanged view.
// QT_QPA_PLATFORM=offscreen ./build/bench/corvane_conversation_bench --benchmark_filter=Incoming
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/AppModelComposer.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/AppModelHistory.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/testing/ModelSeed.h"
#include "bench/cached_rooms_model.h"
#include "bench/counting_allocator.h"

namespace {

namespace desktop = corvane::app::desktop;
namespace model = corvane::app::model;
namespace bridge = corvane::app::bridge;
namespace bench = corvane::app::bench;

using IncomingClock = std::chrono::steady_clock;

double incomingRatio(IncomingClock::duration large, IncomingClock::duration small) {
  return small.count() > 0 ? static_cast<double>(large.count()) / static_cast<double>(small.count()) : 0.0;
}

const std::string kOpenRoom = bench::cachedRoomId(0);
const std::string kOtherRoom = bench::cachedRoomId(1);

// A signed-in model of two rooms, the first with `lines` lines (and with `members`, its member list
// loaded); with `open`, that room's screen shown offscreen at 480 × 800 (with `composer`, its
// composer too), painted into `canvas` after each step.
class ConversationScene {
 public:
  ConversationScene(std::size_t lines, bool open, bool composer = true, bool members = false)
      : opened_(2), canvas_(480, 800, QImage::Format_ARGB32_Premultiplied) {
    opened_.open();
    std::vector<bridge::ChatMessage> batch;
    batch.reserve(lines);
    for (std::uint64_t seq = 1; seq <= lines; ++seq) {
      batch.push_back(bench::cachedRoomLine(kOpenRoom, seq, seq % 3 == 0 ? "alice" : (seq % 3 == 1 ? "bo" : "cy")));
    }
    model::testing::seed(opened_.model()).histories().logs.edit([&](auto& logs) {
      model::RoomLog log;
      log.mergeMessages(batch, model::Instant{});
      logs[kOpenRoom] = std::move(log);
    });
    if (members) {
      model::testing::seed(opened_.model()).directory().members.edit([](auto& lists) {
        lists[kOpenRoom] = {{"alice", "admin"}, {"bo", "member"}, {"cy", "member"}};
      });
    }
    nextSeq_ = lines + 1;
    opened_.manual().drain();
    if (!open) return;

    // One set of facts for every area, as the program has.
    auto facts = std::make_shared<desktop::AppModelFacts>(opened_.model());
    desktop::MessageListContext history{.components = components_.context()};
    history.model = std::make_shared<desktop::AppModelHistory>(opened_.model(), facts);
    history.replies = &replies_;
    history.zone = QTimeZone::utc();
    desktop::ComposerContext composing{.components = components_.context(), .pool = &opened_.main(), .timers = &timers_};
    composing.replies = &replies_;
    composing.now = [] { return corvane::app::kit::MonotonicInstant{}; };
    desktop::ConversationContext conversation{.components = components_.context()};
    conversation.model = std::make_shared<desktop::AppModelConversation>(opened_.model(), facts);
    conversation.history = desktop::messageListFactory(std::move(history));
    if (composer) conversation.composer = desktop::appModelComposerFactory(opened_.model(), facts, std::move(composing));
    view_ = std::make_unique<desktop::RoomView>(conversation, kOpenRoom);
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->resize(canvas_.size());
    view_->show();
    settle();
    paint();
  }
  ~ConversationScene() { view_.reset(); }
  ConversationScene(const ConversationScene&) = delete;
  ConversationScene& operator=(const ConversationScene&) = delete;

  // The lines the open conversation's rows hold; 0 without a view.
  int shownRows() const { return view_ ? view_->rows()->rowCount() : 0; }
  // The open conversation's rows (with a view only).
  desktop::HistoryRows& rows() const { return *view_->rows(); }

  // A message from someone else into `room`, taken in and its turn's changes said; with `painted`,
  // the view painted after it (a message elsewhere changes nothing the view shows: nothing paints).
  void incoming(const std::string& room, bool painted = true) {
    opened_.model().handleEvent(
        bridge::ChatEvent{bridge::ChatEvent::Message{bench::cachedRoomLine(room, nextSeq_++, "bo")}});
    settle();
    if (painted) paint();
  }
  // The composer holds a text to send.
  void type() {
    field()->setPlainText(QStringLiteral("On my way"));
    settle();
  }
  // Ctrl+Return in the composer: the pending row painted.
  void sendTyped() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(field(), &press);
    settle();
    paint();
  }
  // The message queued last: none when none waits.
  std::optional<std::string> pendingMessage() {
    const auto found = opened_.model().outbox().find(kOpenRoom);
    if (found == opened_.model().outbox().end() || found->second.empty()) return std::nullopt;
    return found->second.back().msgId;
  }
  // The core's sent event for the pending message: the sent row painted.
  void sent(const std::string& msgId) {
    opened_.model().handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{kOpenRoom, msgId, nextSeq_++, std::nullopt}});
    settle();
    paint();
  }
  void paint() {
    if (view_) view_->render(&canvas_);
  }

 private:
  void settle() {
    opened_.manual().drain();
    components_.drain();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QPlainTextEdit* field() const { return view_->composer()->findChild<QPlainTextEdit*>(); }

  bench::CachedRoomsModel opened_;
  desktop::testing::ComponentHarness components_;
  corvane::app::async::ManualTimerSource timers_;
  desktop::ReplyChannel replies_;
  QImage canvas_;
  std::uint64_t nextSeq_ = 1;
  std::unique_ptr<desktop::RoomView> view_;
};

void setTimes(benchmark::State& state, IncomingClock::duration large, IncomingClock::duration small,
              const char* largeName, const char* smallName) {
  state.counters["ratio"] = incomingRatio(large, small);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters[largeName] = std::chrono::duration<double, std::micro>(large).count() / iterations;
  state.counters[smallName] = std::chrono::duration<double, std::micro>(small).count() / iterations;
}

// state.range(0): the room's members loaded (1) or not (0), when the screens read its people from
// its lines.
void IncomingMessageOpenConversationOf10000Against100(benchmark::State& state) {
  const bool members = state.range(0) != 0;
  ConversationScene small(100, true, true, members);
  ConversationScene large(10'000, true, true, members);
  if (small.shownRows() < 100 || large.shownRows() < 10'000) {
    state.SkipWithError("the conversation does not show its lines");
    return;
  }
  IncomingClock::duration smallTime{};
  IncomingClock::duration largeTime{};
  for (auto _ : state) {
    const auto start = IncomingClock::now();
    small.incoming(kOpenRoom);
    const auto middle = IncomingClock::now();
    large.incoming(kOpenRoom);
    largeTime += IncomingClock::now() - middle;
    smallTime += middle - start;
  }
  setTimes(state, largeTime, smallTime, "us_10000", "us_100");
}
BENCHMARK(IncomingMessageOpenConversationOf10000Against100)
    ->ArgName("members")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// One scene alone, for counting instructions: the calls of `measuredIncoming` are the message's
// whole cost, so callgrind counts them apart from the scene's making:
//   valgrind --tool=callgrind --toggle-collect='*measuredIncoming*' corvane_conversation_bench
//     --benchmark_filter='IncomingMessageOpenConversationAlone/lines:10000/members:0'
// (one command line)
// and the same with lines:100; the ratio of the two counts per call is the goal's.
[[gnu::noinline]] void measuredIncoming(ConversationScene& scene) { scene.incoming(kOpenRoom); }

void IncomingMessageOpenConversationAlone(benchmark::State& state) {
  ConversationScene scene(static_cast<std::size_t>(state.range(0)), true, true, state.range(1) != 0);
  for (auto _ : state) measuredIncoming(scene);
}
BENCHMARK(IncomingMessageOpenConversationAlone)
    ->ArgNames({"lines", "members"})
    ->ArgsProduct({{100, 10'000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// `composer`: the open conversation has its composer (which reads the room list again on each of
// its changes); without, the history and the rest of the screen alone.
void measureElsewhere(benchmark::State& state, bool composer) {
  ConversationScene closed(10'000, false);
  ConversationScene open(10'000, true, composer);
  IncomingClock::duration closedTime{};
  IncomingClock::duration openTime{};
  for (auto _ : state) {
    const auto start = IncomingClock::now();
    closed.incoming(kOtherRoom, false);
    const auto middle = IncomingClock::now();
    open.incoming(kOtherRoom, false);
    openTime += IncomingClock::now() - middle;
    closedTime += middle - start;
  }
  setTimes(state, openTime, closedTime, "us_open", "us_closed");
}

void IncomingMessageElsewhereWith10000OpenAgainstNothingOpen(benchmark::State& state) { measureElsewhere(state, true); }
BENCHMARK(IncomingMessageElsewhereWith10000OpenAgainstNothingOpen)->Unit(benchmark::kMicrosecond);

void IncomingMessageElsewhereWith10000OpenWithoutComposerAgainstNothingOpen(benchmark::State& state) {
  measureElsewhere(state, false);
}
BENCHMARK(IncomingMessageElsewhereWith10000OpenWithoutComposerAgainstNothingOpen)->Unit(benchmark::kMicrosecond);

// The heap a thread's filter takes over the rows of a 10,000-line room against a 100-line room: its
// row map holds the thread's rows only, and no line is copied ("ratio" about 1).
void IncomingThreadFilterHeapOf10000Against100(benchmark::State& state) {
  ConversationScene small(100, true, false);
  ConversationScene large(10'000, true, false);
  const std::string root = "room-0-m50";  // a line of both rooms
  std::size_t smallHeap = 0;
  std::size_t largeHeap = 0;
  for (auto _ : state) {
    std::unique_ptr<desktop::HistoryFilter> kept;
    smallHeap = corvane::bench::peak_heap_of([&] { kept.reset(desktop::HistoryFilter::thread(small.rows(), root)); });
    kept.reset();
    largeHeap = corvane::bench::peak_heap_of([&] { kept.reset(desktop::HistoryFilter::thread(large.rows(), root)); });
    if (kept->rowCount() != 1) state.SkipWithError("the thread's root is not shown");
  }
  state.counters["ratio"] = smallHeap > 0 ? static_cast<double>(largeHeap) / static_cast<double>(smallHeap) : 0.0;
  state.counters["bytes_100"] = static_cast<double>(smallHeap);
  state.counters["bytes_10000"] = static_cast<double>(largeHeap);
}
BENCHMARK(IncomingThreadFilterHeapOf10000Against100)->Unit(benchmark::kMicrosecond);

// Ctrl+Return to the painted pending row, and the sent event to the painted sent row, each against
// painting the unchanged view, in a conversation of `lines` lines.
void measureSending(benchmark::State& state, std::size_t lines) {
  ConversationScene scene(lines, true);
  IncomingClock::duration paintTime{};
  IncomingClock::duration sendTime{};
  IncomingClock::duration sentTime{};
  for (auto _ : state) {
    state.PauseTiming();
    scene.type();
    state.ResumeTiming();
    auto start = IncomingClock::now();
    scene.paint();
    paintTime += IncomingClock::now() - start;
    start = IncomingClock::now();
    scene.sendTyped();
    sendTime += IncomingClock::now() - start;
    const std::optional<std::string> pending = scene.pendingMessage();
    if (!pending) {
      state.SkipWithError("Ctrl+Return queued nothing");
      break;
    }
    start = IncomingClock::now();
    scene.sent(*pending);
    sentTime += IncomingClock::now() - start;
  }
  state.counters["send_ratio"] = incomingRatio(sendTime, paintTime);
  state.counters["sent_ratio"] = incomingRatio(sentTime, paintTime);
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["us_paint"] = std::chrono::duration<double, std::micro>(paintTime).count() / iterations;
  state.counters["us_send"] = std::chrono::duration<double, std::micro>(sendTime).count() / iterations;
  state.counters["us_sent"] = std::chrono::duration<double, std::micro>(sentTime).count() / iterations;
}

void IncomingSendingInAConversationOf100(benchmark::State& state) { measureSending(state, 100); }
BENCHMARK(IncomingSendingInAConversationOf100)->Unit(benchmark::kMicrosecond);

void IncomingSendingInAConversationOf10000(benchmark::State& state) { measureSending(state, 10'000); }
BENCHMARK(IncomingSendingInAConversationOf10000)->Unit(benchmark::kMicrosecond);

}  // namespace
