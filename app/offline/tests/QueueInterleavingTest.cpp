#include "app/offline/tests/OfflineFixture.h"

// What other calls may do while the flush waits for the service: the held request stands still
// until the test releases it.
namespace corvane::app::offline::testing {
namespace {

using kit::HTTPMethod;

std::optional<QueueError::Kind> queueErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const QueueError& error) {
    return error.kind();
  }
  return std::nullopt;
}

class QueueInterleavingTest : public OfflineFixture {};

TEST_F(QueueInterleavingTest, ASecondFlushAsksTheRunningOneForAnotherPass) {
  post("/held", "k1");
  transport->hold("/held");
  Background<FlushReport> first(pool, queue->flush());
  waitUntilHeld();
  post("/later", "k2");  // its lane is listed already: it waits for another pass
  const FlushReport second = run(queue->flush());
  EXPECT_EQ(second, (FlushReport{0, {}, std::string("already flushing"), 0}));
  transport->release();
  const FlushReport report = first.wait();
  EXPECT_EQ(report.sent, 2);
  EXPECT_EQ(report.stoppedBy, std::nullopt);
  EXPECT_EQ(report.remaining, 0);
  EXPECT_EQ(transport->paths(), (std::vector<std::string>{"POST /held", "POST /later"}));
}

TEST_F(QueueInterleavingTest, WhatChangesWhileAnOperationIsInFlight) {
  queue->setLaneOrder({"default"});
  const auto held = post("/held", "k1");
  const auto cancelled = post("/cancelled", "k2");
  const auto edited = post("/edited", "k3", "default", R"({"v":1})");
  post("/other", "k4", "other");
  transport->hold("/held");
  Background<FlushReport> flush(pool, queue->flush());
  waitUntilHeld();

  EXPECT_EQ(queueErrorOf([&] { (void)run(queue->cancelPending(held.id)); }), QueueError::Kind::inFlight);
  EXPECT_EQ(queueErrorOf([&] { (void)run(queue->replacePending(held.id, bytes("{}"), std::nullopt)); }),
            QueueError::Kind::inFlight);
  EXPECT_TRUE(run(queue->cancelPending(cancelled.id)));
  EXPECT_TRUE(run(queue->replacePending(edited.id, bytes(R"({"v":2})"), std::nullopt)));
  post("/other-added", "k5", "other");  // a lane not listed yet: goes in this pass
  post("/default-added", "k6", "default");  // listed already: waits
  post("/new-lane", "k7", "new");  // held nothing when the pass began: waits
  transport->release();

  const FlushReport report = flush.wait();
  EXPECT_EQ(transport->paths(), (std::vector<std::string>{"POST /held", "POST /edited", "POST /other",
                                                           "POST /other-added"}));
  EXPECT_EQ(text(transport->requests()[1].body), R"({"v":2})");
  EXPECT_EQ(report.sent, 4);
  EXPECT_EQ(report.remaining, 2);
  EXPECT_EQ(report.stoppedBy, std::nullopt);
}

TEST_F(QueueInterleavingTest, CancellingTheFlushLeavesTheOperationAsItWas) {
  post("/held", "k1");
  post("/next", "k2");
  transport->hold("/held");
  async::CancellationSource cancellation;
  Background<FlushReport> flush(pool, queue->flush(), cancellation.token());
  waitUntilHeld();
  cancellation.cancel();
  const FlushReport report = flush.wait();
  EXPECT_EQ(report.stoppedBy, "cancelled");
  EXPECT_EQ(report.sent, 0);
  EXPECT_EQ(report.remaining, 2);
  const auto items = run(queue->pending());
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].attempts, 0);
  EXPECT_EQ(items[0].lastError, std::nullopt);
  // The next flush sends it again, with the same key.
  EXPECT_EQ(run(queue->flush()).sent, 2);
}

TEST_F(QueueInterleavingTest, AQueueClosedMidSendKeepsTheOperationAndItsKey) {
  const auto item = post("/held", "k1");
  transport->hold("/held");
  Background<FlushReport> flush(pool, queue->flush());
  waitUntilHeld();
  queue.reset();
  open();
  EXPECT_EQ(run(queue->pending()), std::vector<QueuedItem>{item});
  transport->release();
  EXPECT_EQ(flush.wait().sent, 1);  // the old flush ends on its own
}

}  // namespace
}  // namespace corvane::app::offline::testing
