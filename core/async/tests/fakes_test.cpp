/*
 * Exercises the fake transport through the test loop, since its tasks do nothing until polled. The
 * tests share a pattern: spawn, run until idle so that requests and sleeps register, act on the
 * transport, then run again to let the woken operations finish. They cover the two separate
 * timelines, scripted and late answers, dropped operations, and a transport destroyed before its
 * request is answered.
 */
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/task.h"
#include "async/testing/event_recorder.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"

namespace corvane::async::testing {
namespace {

// The transport and recorder are borrowed and must outlive the task's run; the name is a value, so
// the coroutine frame owns it.
Task<void> sleep_then_note(FakeTransport* transport, uint64_t ms, EventRecorder* events, std::string name) {
  co_await transport->sleep(ms);
  events->record(name + " at clock " + std::to_string(transport->now_ms()));
}

TEST(FakeTransport, SleepsAndTheClockMoveIndependently) {
  TestLoop loop;
  FakeTransport transport;
  EventRecorder events;
  transport.set_now_ms(1'000);
  auto late = loop.spawn(sleep_then_note(&transport, 300, &events, "late"));
  auto early = loop.spawn(sleep_then_note(&transport, 100, &events, "early"));
  auto tie = loop.spawn(sleep_then_note(&transport, 100, &events, "tie"));
  loop.run_until_idle();
  // Listed in the order they began, not by due time.
  EXPECT_EQ(transport.pending_sleeps(), (std::vector<uint64_t>{300, 100, 100}));

  transport.advance_clock(10'000);
  loop.run_until_idle();
  EXPECT_EQ(events.size(), 0u);  // the clock ends no sleep

  // The sleep timeline goes from 0 to 100, which reaches early and tie but not late, due at 300.
  EXPECT_EQ(transport.advance_sleeps(100), 2u);
  EXPECT_EQ(transport.now_ms(), 11'000);  // and sleeps do not move the clock
  loop.run_until_idle();
  transport.advance_sleeps(1'000);  // well past the due time: ends it all the same
  loop.run_until_idle();
  // Each reads 1000 + 10000 from the clock. The loop polls woken futures in spawn order, so early
  // comes before tie, and late needed the second step.
  EXPECT_EQ(events.events(),
            (std::vector<std::string>{"early at clock 11000", "tie at clock 11000", "late at clock 11000"}));
  EXPECT_TRUE(late.ready() && early.ready() && tie.ready());
}

Task<FetchOutcome> fetch_account(FakeTransport* transport) {
  co_return co_await transport->fetch("GET", "/account?device=d1", std::nullopt);
}

TEST(FakeTransport, ScriptedAnswersAreGivenAtOnceInOrderAndEveryRequestIsRecorded) {
  TestLoop loop;
  FakeTransport transport;
  transport.script(HttpAnswer{200, R"({"id":"u1"})"});
  transport.script(std::unexpected(HttpFailure{"offline"}));
  auto first = loop.spawn(fetch_account(&transport));
  auto posted = loop.spawn(transport.fetch("POST", "/devices", R"({"name":"laptop"})"));
  EXPECT_TRUE(transport.requests().empty());  // nothing is sent before the first poll
  // One poll each, because a scripted answer arrives while the request is being started. Polling
  // in spawn order gives the first script entry to first.
  EXPECT_EQ(loop.run_until_idle(), 2u);
  EXPECT_EQ(first.take().value(), (HttpAnswer{200, R"({"id":"u1"})"}));
  // take() has its own expected around the FetchOutcome, so value() succeeds even though the
  // request failed.
  EXPECT_EQ(posted.take().value(), std::unexpected(HttpFailure{"offline"}));
  EXPECT_EQ(transport.requests(), (std::vector<RecordedRequest>{{"GET", "/account?device=d1", std::nullopt},
                                                                {"POST", "/devices", R"({"name":"laptop"})"}}));
}

TEST(FakeTransport, UnscriptedRequestWaitsForTheTestToAnswerItFromAnyThread) {
  TestLoop loop;
  FakeTransport transport;
  // The refused answer is not kept, unlike one given to script(), so the request below still has
  // to wait.
  EXPECT_FALSE(transport.answer_next(HttpAnswer{}));  // no one waits yet
  auto op = loop.spawn(fetch_account(&transport));
  loop.run_until_idle();
  EXPECT_EQ(transport.waiting_requests(), 1u);
  std::thread answerer([&transport] { EXPECT_TRUE(transport.answer_next(HttpAnswer{404, ""})); });
  // Works whether the answer comes before or after the loop starts to wait, so the test needs no
  // timing between the threads.
  EXPECT_TRUE(loop.run_until_ready(op));
  answerer.join();
  EXPECT_EQ(op.take().value(), (HttpAnswer{404, ""}));
  EXPECT_EQ(loop.contract_breaches(), 0u);
}

TEST(FakeTransport, DroppedOperationsNoLongerCountAsWaiting) {
  TestLoop loop;
  FakeTransport transport;
  {
    auto request = loop.spawn(fetch_account(&transport));
    auto sleep = loop.spawn(transport.sleep(5));
    loop.run_until_idle();
    EXPECT_EQ(transport.waiting_requests(), 1u);
    EXPECT_EQ(transport.pending_sleeps().size(), 1u);
  }
  EXPECT_EQ(transport.waiting_requests(), 0u);
  EXPECT_TRUE(transport.pending_sleeps().empty());
  // True says that a stored Sender was taken out, not that an operation received the answer.
  EXPECT_TRUE(transport.answer_next(HttpAnswer{}));  // still answerable: the answer goes nowhere
  // The sleep is due and gets removed, but nobody is left to receive its end, so the count is 0.
  EXPECT_EQ(transport.advance_sleeps(5), 0u);
  EXPECT_EQ(loop.run_until_idle(), 0u);
}

TEST(FakeTransport, RequestStillWaitingWhenTheFakeGoesAwayFails) {
  TestLoop loop;
  // Held in an optional so that the test can destroy it while the operation is still waiting. The
  // operation does not touch its transport pointer again after the first poll.
  std::optional<FakeTransport> transport(std::in_place);
  auto op = loop.spawn(fetch_account(&*transport));
  loop.run_until_idle();
  transport.reset();
  loop.run_until_idle();
  EXPECT_EQ(op.take().value(), std::unexpected(HttpFailure{FakeTransport::kGoneReason}));
}

}  // namespace
}  // namespace corvane::async::testing
