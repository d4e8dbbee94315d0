// The chat client's socket against the service: the signed connect query, requests answered with
// "ack" and "error", time-outs, and a socket the service drops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "json/write.h"

namespace corvane::devservice::testing {
namespace {

// Drives one chat client through its link to the in-process service and checks how a socket
// request can end: with an ack, a refusal, a time-out, a dropped socket or the client's own close.
// A test spawns a request with start, which runs the loop until the request waits, then calls
// finish, which pumps the link and runs the loop again so that the waiter resumes. What the
// service should hold or refuse has to be set before the start it concerns. SetUp connects and
// then empties the event list, so the events a test sees came after the connection.
json::Value hello() {
  json::Value::Object frame;
  frame.emplace("type", "hello");
  frame.emplace("protocol", 2);
  frame.emplace("cursors", json::Value::Object{});
  return frame;
}

class ChatSocketE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    client = opened();
    ASSERT_TRUE(client);
    link = ChatLink(test.shared(), client);
    const std::string query = run(client->connect_query());
    ASSERT_TRUE(link.connect(query).has_value());
    events->take();
  }

  // A request sent and waiting for its answer.
  async::testing::LoopFuture<chat::Result<json::Value>> start(json::Value frame) {
    auto future = loop.spawn(client->socket_request(std::move(frame)));
    loop.run_until_idle();
    return future;
  }

  // The pump comes before the loop run, since an answer must reach the client before its waiter
  // can resume. The result is moved out of the future, so each future is finished once.
  chat::Result<json::Value> finish(async::testing::LoopFuture<chat::Result<json::Value>>& future) {
    link.pump();
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    return std::move(future.take().value());
  }

  std::shared_ptr<chat::ChatClient> client;
  // Has no client until SetUp has opened one and puts a working link in its place.
  ChatLink link{test.shared(), nullptr};
};

TEST_F(ChatSocketE2e, TheServiceTakesTheSignedQueryAndRefusesAnAlteredOne) {
  EXPECT_EQ(service().connections_of(client->device_id()).size(), 1u);
  EXPECT_TRUE(client->connected());
  std::string query = run(client->connect_query());
  // The offset 4 steps over "&ts=" itself, so the first character of the time changes while the
  // signature stays as made.
  query.replace(query.find("&ts=") + 4, 1, "9");
  ChatLink other(test.shared(), client);
  const auto refused = other.connect(query);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status, 401);
}

TEST_F(ChatSocketE2e, AnAckCompletesTheRequestThatCarriesItsId) {
  // The hello that follows still gets the id "c1", so a typing notice uses up no request id.
  client->typing("room-1");
  auto future = start(hello());
  const auto answer = finish(future);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::to_json(*answer), R"({"id":"c1","type":"ack"})");
  EXPECT_TRUE(events->events().empty());
}

TEST_F(ChatSocketE2e, TheServicesErrorAnswersAreRefusals) {
  const struct {
    std::string code;
    std::optional<std::string> message;
    std::string refusal;
  } cases[] = {
      {"stale-epoch", "the room moved on", "code:stale-epoch the room moved on"},
      {"stale-epoch", std::nullopt, "code:stale-epoch"},
  };
  for (const auto& c : cases) {
    service().refuse_next_frame("hello", c.code, c.message);
    auto future = start(hello());
    const auto answer = finish(future);
    ASSERT_FALSE(answer.has_value());
    // The code and the optional message travel in one text, and error_code gets the code back from
    // either form: "code:stale-epoch the room moved on" and "code:stale-epoch" both give
    // "stale-epoch".
    EXPECT_EQ(answer.error(), chat::Error::refused(c.refusal));
    EXPECT_EQ(chat::error_code(answer.error()), c.code);
    EXPECT_TRUE(chat::transient(answer.error()));
  }
  json::Value::Object unknown;
  unknown.emplace("type", "nonsense");
  auto future = start(unknown);
  const auto answer = finish(future);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(chat::error_code(answer.error()).has_value()) << answer.error();
}

TEST_F(ChatSocketE2e, AHeldAnswerTimesOutAndIsIgnoredWhenItComesLate) {
  service().hold_next_frame("hello");
  auto future = start(hello());
  link.pump();
  loop.run_until_idle();
  EXPECT_FALSE(future.ready());
  test.clock().advance_sleeps(20'000);
  const auto answer = finish(future);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), chat::state("timed out"));
  ASSERT_TRUE(service().release_held());
  EXPECT_EQ(link.pump(), 0u);
  EXPECT_TRUE(events->events().empty());
}

TEST_F(ChatSocketE2e, ASocketTheServiceDropsFailsItsWaitersOnce) {
  // Only the first hello is held. The second still waits because the link has not been pumped, so
  // the drop finds two waiters.
  service().hold_next_frame("hello");
  auto first = start(hello());
  auto second = start(hello());
  service().close_connection(*link.id());
  for (auto* future : {&first, &second}) {
    const auto answer = finish(*future);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), chat::state("disconnected"));
  }
  // Two requests failed, yet the lost socket is told of in a single status event.
  EXPECT_EQ(events->take(), (std::vector<chat::ClientEvent>{chat::ClientEvent{chat::ClientEvent::Status{false}}}));
  EXPECT_FALSE(client->connected());

  auto offline = start(hello());
  EXPECT_EQ(finish(offline).error(), chat::state("not connected"));

  // A new query opens a new socket.
  ASSERT_TRUE(link.connect(run(client->connect_query())).has_value());
  auto again = start(hello());
  EXPECT_TRUE(finish(again).has_value());
}

TEST_F(ChatSocketE2e, AfterCloseTheClientIgnoresTheServiceUntilItsNextQuery) {
  service().hold_next_frame("hello");
  auto future = start(hello());
  client->close();
  // No pump is needed here: close itself ends the wait, with an error of its own.
  loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  EXPECT_EQ(future.take().value().error(), chat::state("closed"));
  ASSERT_TRUE(service().release_held());
  EXPECT_EQ(link.pump(), 0u);
  EXPECT_TRUE(events->events().empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
