// The outbox on its own: what a flush sends, reports, keeps and drops, its single flight, and the
// 7-day limit, over a scripted send and a store whose writes can fail.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/testing/faulty_store.h"
#include "async/oneshot.h"
#include "async/testing/test_loop.h"
#include "chat/outbox.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

constexpr std::int64_t kFlushDay = 86'400'000;
constexpr std::int64_t kFlushNow = 1'767'225'600'000;

json::Value flush_payload(std::string_view text) {
  return json::parse_json_value(R"({"kind":"message","text":")" + std::string(text) + "\"}").value();
}

// The fixture of the client-level outbox tests is also called Outbox: the part is named in full.
class OutboxFlushTest : public ::testing::Test {
 protected:
  using SendResult = Result<std::uint64_t>;

  // Queues a message whose id is `msg_id`, by the clock at `at`.
  Queued add(const std::string& room, const std::string& msg_id, std::int64_t at) {
    clock = at;
    next_id = msg_id;
    auto queued = outbox.queue(room, flush_payload(msg_id));
    EXPECT_TRUE(queued.has_value());
    return queued.value_or(Queued{});
  }

  // A send that answers each message id from `outcomes` and records the ids it was asked for.
  chat::Outbox::Send scripted(std::map<std::string, SendResult> outcomes) {
    return [this, outcomes = std::move(outcomes)](std::string, std::string msg_id,
                                                  json::Value) -> async::Task<SendResult> {
      sent_ids.push_back(msg_id);
      co_return outcomes.at(msg_id);
    };
  }

  chat::Outbox::Report recorder() {
    return [this](ClientEvent::Outbox left) { reports.push_back(std::move(left)); };
  }

  std::uint64_t run_flush(chat::Outbox::Send send) {
    auto future = loop.spawn(outbox.flush(std::move(send), recorder()));
    EXPECT_TRUE(loop.run_until_ready(future));
    return future.take().value();
  }

  std::shared_ptr<account::testing::FaultyStore> store = std::make_shared<account::testing::FaultyStore>();
  std::int64_t clock = kFlushNow;
  std::string next_id;
  chat::Outbox outbox{store, [this] { return clock; }, [this] { return next_id; }};
  async::testing::TestLoop loop;
  std::vector<std::string> sent_ids;
  std::vector<ClientEvent::Outbox> reports;
};

TEST_F(OutboxFlushTest, SendsOldestFirstReportsEachThatLeavesAndStopsAtATransientFailure) {
  add("r1", "m-old", kFlushNow - 8 * kFlushDay);
  ASSERT_TRUE(store->put("outbox:" + std::string(15, '0') + "1:m-bad", crypto::SecretBytes(crypto::as_bytes("{"))));
  add("r1", "m-sent", kFlushNow);
  add("r2", "m-refused", kFlushNow);
  add("r1", "m-lost", kFlushNow);
  add("r1", "m-later", kFlushNow);

  const Error refused = Error::refused("not a member");
  const std::uint64_t sent = run_flush(scripted({{"m-sent", SendResult(7)},
                                                 {"m-refused", std::unexpected(refused)},
                                                 {"m-lost", std::unexpected(Error::lost(LostConnection::Disconnected))}}));

  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(sent_ids, (std::vector<std::string>{"m-sent", "m-refused", "m-lost"}));
  EXPECT_EQ(reports, (std::vector<ClientEvent::Outbox>{
                         {"r1", "m-old", std::nullopt, "It waited too long to send."},
                         {"r1", "m-sent", 7u, std::nullopt},
                         {"r2", "m-refused", std::nullopt, refused.message()},
                     }));
  // The unreadable entry is gone; the transient failure and what follows it wait for the next flush.
  std::vector<std::string> left;
  for (const Queued& entry : outbox.entries(std::nullopt)) left.push_back(entry.msg_id);
  EXPECT_EQ(left, (std::vector<std::string>{"m-lost", "m-later"}));
  EXPECT_EQ(outbox.keys().size(), 2u);
}

TEST_F(OutboxFlushTest, RefusesOnlyWhatWaitedMoreThanSevenDays) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t queued_at;
    std::int64_t flushed_at;
    bool too_long;
  };
  const Case cases[] = {
      {kFlushNow, kFlushNow + 7 * kFlushDay, false},
      {kFlushNow, kFlushNow + 7 * kFlushDay + 1, true},
      {kFlushNow, kFlushNow - kFlushDay, false},  // the clock went back
      {-1, kMax, true},                           // a wait that does not fit counts as too long
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "m" + std::to_string(i);
    add("r", id, cases[i].queued_at);
    clock = cases[i].flushed_at;
    reports.clear();
    EXPECT_EQ(run_flush(scripted({{id, SendResult(1)}})), cases[i].too_long ? 0u : 1u) << "case " << i;
    ASSERT_EQ(reports.size(), 1u) << "case " << i;
    EXPECT_EQ(reports[0].failed.has_value(), cases[i].too_long) << "case " << i;
    EXPECT_TRUE(outbox.keys().empty()) << "case " << i;
  }
}

TEST_F(OutboxFlushTest, OneFlushAtATimeAndADroppedFlushLetsTheNextRun) {
  add("r1", "m1", kFlushNow);
  // A flush started while one runs returns 0 at once.
  std::uint64_t nested = 99;
  const std::uint64_t sent = run_flush([&](std::string, std::string, json::Value) -> async::Task<SendResult> {
    nested = co_await outbox.flush(scripted({}), recorder());
    co_return SendResult(3);
  });
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(nested, 0u);

  add("r1", "m2", kFlushNow);
  auto [sender, receiver] = async::make_oneshot<SendResult>();
  {
    auto waiting = loop.spawn(outbox.flush(
        [&receiver](std::string, std::string, json::Value) -> async::Task<SendResult> {
          auto answer = co_await std::move(receiver);
          co_return answer ? *answer : SendResult(0);
        },
        recorder()));
    loop.run_until_idle();
  }  // dropped while its send waits
  EXPECT_EQ(run_flush(scripted({{"m2", SendResult(4)}})), 1u);
  EXPECT_TRUE(outbox.keys().empty());
}

TEST_F(OutboxFlushTest, AFlushAskedForWhileOneRunsMakesTheRunningOneGoOverTheOutboxAgain) {
  add("r1", "m1", kFlushNow);
  // m2 is queued while m1 is on its way and its flush is asked for then: that flush returns at
  // once, and the running one sends m2 after m1.
  std::uint64_t asked = 99;
  const std::uint64_t sent = run_flush([&](std::string, std::string msg_id, json::Value) -> async::Task<SendResult> {
    sent_ids.push_back(msg_id);
    if (msg_id == "m1") {
      add("r1", "m2", kFlushNow + 1);
      asked = co_await outbox.flush(scripted({}), recorder());
    }
    co_return SendResult(msg_id == "m1" ? 1 : 2);
  });
  EXPECT_EQ(asked, 0u);
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(sent_ids, (std::vector<std::string>{"m1", "m2"}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].msg_id, "m2");
  EXPECT_EQ(reports[1].seq, std::optional<std::uint64_t>(2));
  EXPECT_TRUE(outbox.keys().empty());

  // A pass that stopped at a transient failure goes over the outbox again when it was asked for
  // meanwhile (the socket came back, say); asked for twice, it goes once more, not twice.
  add("r1", "m3", kFlushNow + 2);
  int tries = 0;
  const std::uint64_t retried = run_flush([&](std::string, std::string, json::Value) -> async::Task<SendResult> {
    if (++tries == 1) {
      EXPECT_EQ(co_await outbox.flush(scripted({}), recorder()), 0u);
      EXPECT_EQ(co_await outbox.flush(scripted({}), recorder()), 0u);
      co_return std::unexpected(Error::lost(LostConnection::Disconnected));
    }
    co_return SendResult(3);
  });
  EXPECT_EQ(retried, 1u);
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(outbox.keys().empty());

  // Without a request meanwhile, a transient failure ends the flush and the entry waits.
  add("r1", "m4", kFlushNow + 3);
  EXPECT_EQ(run_flush(scripted({{"m4", std::unexpected(Error::lost(LostConnection::TimedOut))}})), 0u);
  EXPECT_EQ(outbox.keys().size(), 1u);
}

TEST_F(OutboxFlushTest, AnEntryWhoseDeleteFailedIsSentAgainUnderTheSameId) {
  add("r1", "m1", kFlushNow);
  store->fail_writes(account::AccountError::storage("disk full"));
  EXPECT_EQ(run_flush(scripted({{"m1", SendResult(5)}})), 1u);
  EXPECT_EQ(outbox.keys().size(), 1u);
  store->allow_writes();
  EXPECT_EQ(run_flush(scripted({{"m1", SendResult(5)}})), 1u);
  EXPECT_EQ(sent_ids, (std::vector<std::string>{"m1", "m1"}));
  EXPECT_TRUE(outbox.keys().empty());
}

}  // namespace
}  // namespace corvane::chat
