// Flushing the outbox against the service: oldest first, each message reported as it leaves,
// the flush stopping at a transient failure, expiry, single flight and unreadable entries.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_send_fixture.h"

namespace corvane::devservice::testing {
namespace {

using Outbox = chat::ClientEvent::Outbox;

// Queues messages on Alice's client, flushes them and compares the exact list of Outbox events.
// Bob, in the same room, shows what really arrived.
class ChatOutbox : public ChatSendE2e {
 protected:
  // Three messages queued in "r1"; their ids.
  std::vector<std::string> queue_three() {
    std::vector<std::string> ids;
    for (const char* text : {"one", "two", "three"}) {
      // Queueing only puts the message in the outbox; nothing is sent until flush_outbox runs.
      auto queued = alice->client->queue("r1", text_message(text));
      EXPECT_TRUE(queued.has_value()) << queued.error();
      if (queued) ids.push_back(queued->msg_id);
    }
    return ids;
  }

  std::vector<std::string> outbox_ids() {
    std::vector<std::string> ids;
    for (const chat::Queued& entry : alice->client->outbox(std::nullopt)) ids.push_back(entry.msg_id);
    return ids;
  }

  std::vector<chat::ClientEvent> outbox_events() {
    std::vector<chat::ClientEvent> out;
    // Taking the events empties the recorder, so each call returns what came since the last one.
    // Events of other kinds are thrown away with it.
    for (chat::ClientEvent& event : alice->events->take()) {
      if (std::holds_alternative<Outbox>(event.value)) out.push_back(std::move(event));
    }
    return out;
  }

  // A sent message carries its seq and no reason; a failed one carries a reason and no seq.
  static chat::ClientEvent sent(const std::string& msg_id, std::uint64_t seq) {
    return {Outbox{"r1", msg_id, seq, std::nullopt}};
  }
  static chat::ClientEvent failed(const std::string& msg_id, const std::string& reason) {
    return {Outbox{"r1", msg_id, std::nullopt, reason}};
  }

  // Runs `hook` when the client's `n`th socket request from now is about to be registered.
  void on_request(int n, std::function<void()> hook) {
    // Shared ownership, because the callback stays installed after this function has returned and
    // the count has to live as long as it does.
    auto count = std::make_shared<int>(0);
    alice->client->requests().set_before_pending_for_testing([count, n, hook]() {
      // The count runs on past n, so the hook fires once even though the callback stays in place.
      if (++*count == n) hook();
    });
  }
};

TEST_F(ChatOutbox, SendsOldestFirstAndReportsEachWithItsSeq) {
  // An empty outbox is no error: the flush returns 0.
  EXPECT_EQ(drive(alice->client->flush_outbox()), 0u);
  const std::vector<std::string> ids = queue_three();
  EXPECT_EQ(drive(alice->client->flush_outbox()), 3u);
  // The newest entry's seq equals the log's size. The three messages are the last three entries,
  // so with a log of 4 they would hold seqs 2, 3 and 4.
  const std::uint64_t last = service().room("r1")->log_size;
  EXPECT_EQ(outbox_events(),
            (std::vector<chat::ClientEvent>{sent(ids[0], last - 2), sent(ids[1], last - 1), sent(ids[2], last)}));
  EXPECT_TRUE(alice->client->outbox_keys().empty());
  // The service's order alone isn't enough: Bob must receive the same ids in the order they were
  // queued.
  const std::vector<chat::RecordFrame> got = records(*bob);
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].msg_id, ids[i]) << i;
}

TEST_F(ChatOutbox, AMessageOlderThanSevenDaysIsRefusedAndOneOfExactlySevenDaysSent) {
  const std::int64_t start_ms = test.clock().now_ms();
  auto older = alice->client->queue("r1", text_message("older"));
  test.clock().set_now_ms(start_ms + 1);
  auto newer = alice->client->queue("r1", text_message("newer"));
  ASSERT_TRUE(older && newer);
  // The first message is now 604,800,001 ms old, one more than seven days. The second was queued a
  // millisecond later and is exactly 604,800,000 ms old, which still passes.
  test.clock().set_now_ms(start_ms + 604'800'001);
  // The return value counts messages sent; the expired one gets its event but isn't counted.
  EXPECT_EQ(drive(alice->client->flush_outbox()), 1u);
  EXPECT_EQ(outbox_events(), (std::vector<chat::ClientEvent>{failed(older->msg_id, "It waited too long to send."),
                                                             sent(newer->msg_id, service().room("r1")->log_size)}));
  EXPECT_TRUE(alice->client->outbox_keys().empty());
}

TEST_F(ChatOutbox, AQueuedAtThatCannotBeSubtractedCountsAsExpired) {
  const std::string key = "outbox:0000000000000001:m-far";
  // The present time minus this queuedAt is larger than a signed 64-bit number can hold. The entry
  // is written straight to the store because queue() would stamp it with the clock's time.
  const std::string value =
      R"({"room":"r1","msgId":"m-far","payload":{"kind":"message","text":"x"},"queuedAt":-9223372036854775807})";
  ASSERT_TRUE(alice->store->put(key, crypto::SecretBytes(crypto::as_bytes(value))).has_value());
  EXPECT_EQ(drive(alice->client->flush_outbox()), 0u);
  EXPECT_EQ(outbox_events(), (std::vector<chat::ClientEvent>{failed("m-far", "It waited too long to send.")}));
  // The message must be given up before anything goes out, not refused by the service.
  EXPECT_TRUE(sent_frames(*alice, "send").empty());
}

TEST_F(ChatOutbox, ALostConnectionOnTheSecondKeepsItAndTheRest) {
  const std::vector<std::string> ids = queue_three();
  // Each message makes one request, so the second request is the second message's send. The link
  // closes just before that request is registered.
  on_request(2, [this] { alice->link->close(); });
  // Started rather than driven, because after the loss the flush sleeps and the test has to pass
  // that time itself.
  auto flush = start(alice->client->flush_outbox());
  pass_sleeps(500, 60);
  ASSERT_TRUE(flush.ready());
  // A lost connection ends the flush with the count so far, not with an error.
  EXPECT_EQ(flush.take().value(), 1u);
  EXPECT_EQ(outbox_events(), (std::vector<chat::ClientEvent>{sent(ids[0], service().room("r1")->log_size)}));
  // Neither message was reported as failed, so both must still be queued, in their old order.
  EXPECT_EQ(outbox_ids(), (std::vector<std::string>{ids[1], ids[2]}));

  // The next flush, on a new socket, sends the rest.
  alice->client->requests().set_before_pending_for_testing(nullptr);
  reconnect(*alice);
  EXPECT_EQ(drive(alice->client->flush_outbox()), 2u);
  EXPECT_TRUE(outbox_ids().empty());
}

TEST_F(ChatOutbox, ARefusalForGoodIsReportedAndTheFlushGoesOn) {
  const std::vector<std::string> ids = queue_three();
  // Armed only when the second request is made; armed earlier, it would hit the first message.
  on_request(2, [this] { service().refuse_next_frame("send", "not-member", "gone"); });
  EXPECT_EQ(drive(alice->client->flush_outbox()), 2u);
  // A refused message takes no seq, so the third follows directly on the first: last - 1, then
  // last.
  const std::uint64_t last = service().room("r1")->log_size;
  EXPECT_EQ(outbox_events(), (std::vector<chat::ClientEvent>{
                                 sent(ids[0], last - 1), failed(ids[1], "code:not-member gone"), sent(ids[2], last)}));
  EXPECT_TRUE(outbox_ids().empty());
}

TEST_F(ChatOutbox, ARefusedRoomIdIsReportedAndLeavesTheOutbox) {
  // Queueing accepts a room id that cannot be valid; the id is refused only when the flush tries
  // to send. The entry then has to go, or every later flush would meet it again.
  auto queued = alice->client->queue("no/room", text_message("x"));
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(drive(alice->client->flush_outbox()), 0u);
  EXPECT_EQ(outbox_events(),
            (std::vector<chat::ClientEvent>{{Outbox{"no/room", queued->msg_id, std::nullopt, "room id isn't valid"}}}));
  EXPECT_TRUE(outbox_ids().empty());
}

TEST_F(ChatOutbox, ASecondFlushDuringTheFirstReturnsZeroAndADroppedFlushFreesTheNext) {
  const std::vector<std::string> ids = queue_three();
  // Holding the first send keeps the flush waiting midway, which gives the second call something
  // to collide with.
  service().hold_next_frame("send");
  auto first = start(alice->client->flush_outbox());
  ASSERT_FALSE(first.ready());
  auto second = start(alice->client->flush_outbox());
  ASSERT_TRUE(second.ready());
  // The second flush ends at once with 0 and doesn't wait for the first, so a 0 doesn't prove that
  // the outbox is empty.
  EXPECT_EQ(second.take().value(), 0u);
  EXPECT_TRUE(outbox_events().empty());

  service().release_held();
  settle();
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(first.take().value(), 3u);

  // A flush whose caller stops waiting midway leaves the flag clear.
  queue_three();
  service().hold_next_frame("send");
  {
    // Leaving the block destroys the call while it waits for the held send.
    auto dropped = start(alice->client->flush_outbox());
    ASSERT_FALSE(dropped.ready());
  }
  settle();
  service().release_held();
  settle();
  // Throws away the events of the flushes so far; only the last flush's count matters below.
  outbox_events();
  // The first message had already left in the held frame, but its caller was gone before the
  // answer came, so it is still queued. It is sent again and counted, hence 3.
  EXPECT_EQ(drive(alice->client->flush_outbox()), 3u);
  EXPECT_TRUE(outbox_ids().empty());
}

TEST_F(ChatOutbox, AnUnreadableEntryIsDeletedWithoutAnEvent) {
  // The value is broken JSON, so there is no message id to report. The flush deletes the entry and
  // goes on to the good one; left in place, it would be met again on each flush.
  ASSERT_TRUE(alice->store->put("outbox:0000000000000001:bad", crypto::SecretBytes(crypto::as_bytes("{"))).has_value());
  auto queued = alice->client->queue("r1", text_message("fine"));
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(drive(alice->client->flush_outbox()), 1u);
  EXPECT_EQ(outbox_events(), (std::vector<chat::ClientEvent>{sent(queued->msg_id, service().room("r1")->log_size)}));
  EXPECT_TRUE(alice->client->outbox_keys().empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
