// The socket protocol: incoming frames, requests and their answers, frames without an answer, the
// socket's coming and going, the connect query and the room cursor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::RecordingSocket;

// Plays the service and the application around one ChatClient: frames go in through receive, sent
// texts are read from a RecordingSocket, and events from the fixture. A request runs on the test
// loop: start leaves it waiting, then an answer with its id, the end of its timeout sleep or a
// close settles it, and finish collects the outcome. Sleeps end only when a test advances them or
// the request is settled. The last tests cover the signed connect query and the stored room
// cursor. frame_of dereferences the parse result, so its text must be valid JSON.
json::Value frame_of(const std::string& text) { return *json::parse_json_value(text); }

// The id mine never reaches the socket: the client puts its own in its place, c0 for the first,
// and an answer must name that one.
json::Value request(const std::string& type) {
  json::Value::Object frame;
  frame.emplace("type", type);
  frame.emplace("id", "mine");
  return frame;
}

class Socket : public ChatFixture, public ::testing::Test {
 protected:
  // Each test starts with a socket attached and no id used yet.
  void SetUp() override {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    client->attach_socket(socket);
  }

  // A request started and run until it waits for its answer.
  async::testing::LoopFuture<Result<json::Value>> start(const std::string& type = "send") {
    auto future = loop.spawn(client->socket_request(request(type)));
    // Runs the request until it has sent its frame and waits, so that a test can answer it
    // straight away. A request that fails before sending is already finished here.
    loop.run_until_idle();
    return future;
  }

  // Runs the loop first, so that an answer, timeout or close given just before reaches the waiting
  // request. If there is still no outcome, the caller gets the error "no result" instead of an
  // empty optional to dereference.
  Result<json::Value> finish(async::testing::LoopFuture<Result<json::Value>>& future) {
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    if (!outcome) return std::unexpected(state("no result"));
    return std::move(*outcome);
  }

  std::shared_ptr<ChatClient> client;
  // The test shares the socket with the client, so it can read what was sent and attach the same
  // socket again after a close.
  std::shared_ptr<RecordingSocket> socket = std::make_shared<RecordingSocket>();
};

TEST_F(Socket, NumbersEveryFrameFromOneCounterAndWritesItSorted) {
  // Frames without an answer and requests draw on the same counter: typing takes c0, the request
  // c1, the status c2 and the read mark c3.
  client->typing("r1");
  auto first = start();
  EXPECT_TRUE(client->set_status("away"));
  client->mark_read("r1", 7);
  EXPECT_EQ(socket->take(),
            (std::vector<std::string>{R"({"id":"c0","room":"r1","type":"typing"})", R"({"id":"c1","type":"send"})",
                                      R"({"id":"c2","status":"away","type":"status"})",
                                      R"({"id":"c3","room":"r1","seq":7,"type":"read"})"}));
}

TEST_F(Socket, AnAckCompletesItsRequestWithTheWholeFrameOnce) {
  auto future = start();
  const std::string ack = R"({"type":"ack","id":"c0","seq":12})";
  // receive returns false for a frame it settled itself; a queued room frame or a devices frame
  // gives true in the tests below.
  EXPECT_FALSE(client->receive(ack));
  const auto answer = finish(future);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, frame_of(ack));
  // The first ack removed the waiting entry, so the same frame finds no one now and raises no
  // event.
  EXPECT_FALSE(client->receive(ack));
  EXPECT_TRUE(events->events().empty());
  // The answer also ended the request's timeout sleep.
  EXPECT_TRUE(fake().pending_sleeps().empty());
}

TEST_F(Socket, AnErrorAnswerIsTheServicesRefusal) {
  // The refusal is "code:" with the code, then a space and the message if there is one. A code
  // that is absent or not text becomes internal, a message that is not text is left out, and white
  // space at the end is trimmed.
  const struct {
    std::string frame;
    std::string refusal;
  } cases[] = {
      {R"({"type":"error","id":"ID","code":"stale-epoch","message":"msg"})", "code:stale-epoch msg"},
      {R"({"type":"error","id":"ID","code":"stale-epoch"})", "code:stale-epoch"},
      {R"({"type":"error","id":"ID","code":"stale-epoch","message":"msg \n"})", "code:stale-epoch msg"},
      {R"({"type":"error","id":"ID"})", "code:internal"},
      {R"({"type":"error","id":"ID","code":5,"message":null})", "code:internal"},
  };
  for (const auto& c : cases) {
    auto future = start();
    // The counter moves on with every case, so the id is read from the frame just sent and
    // replaces ID in the answer.
    const std::string id = *json::parse_json_value(socket->take().back())->find("id")->as_text();
    std::string frame = c.frame;
    frame.replace(frame.find("ID"), 2, id);
    EXPECT_FALSE(client->receive(frame));
    const auto answer = finish(future);
    ASSERT_FALSE(answer.has_value()) << c.frame;
    EXPECT_EQ(answer.error(), Error::refused(c.refusal)) << c.frame;
  }
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Socket, AnErrorNobodyWaitsForBecomesAnErrorEvent) {
  // The code is used only when there is no message at all: a message of 7 gives "error", not
  // "rate-limited". The last two frames carry an id, but one that nobody waits for and one that is
  // not text.
  const struct {
    std::string frame;
    std::string text;
  } cases[] = {
      {R"({"type":"error","message":"slow down"})", "slow down"},
      {R"({"type":"error","code":"rate-limited"})", "rate-limited"},
      {R"({"type":"error","code":"rate-limited","message":7})", "error"},
      {R"({"type":"error","code":3})", "error"},
      {R"({"type":"error","id":"c99","message":"late"})", "late"},
      {R"({"type":"error","id":4,"message":"odd id"})", "odd id"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(client->receive(c.frame));
    EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Error{c.text}}})) << c.frame;
  }
}

TEST_F(Socket, QueuesRoomFramesOnlyForAValidRoomId) {
  EXPECT_TRUE(client->receive(R"({"type":"record","room":"Room-1","seq":1})"));
  EXPECT_TRUE(client->receive(R"({"type":"commit","room":"Room-1"})"));
  for (const std::string type : {"welcome", "proposal", "caught-up", "fetch-more"}) {
    EXPECT_TRUE(client->receive(R"({"type":")" + type + R"(","room":"r.2:x_y"})")) << type;
  }
  // A frame with a valid room is queued even when its content is malformed; its type is kept, and
  // its seq if it has one.
  EXPECT_EQ(client->queued("Room-1"),
            (std::vector<RoomFrame>{MalformedRoomFrame{"record", 1}, MalformedRoomFrame{"commit", std::nullopt}}));
  EXPECT_EQ(client->queued("r.2:x_y").size(), 4u);

  // 129 characters is one more than an id may have; the 128 at the end of the test still pass.
  const std::string long_id(129, 'a');
  for (const std::string& room : std::vector<std::string>{R"("a/b")", R"("")", "7", "null", "\"" + long_id + "\"",
                                                          R"("caf\u00e9")", R"("a b")"}) {
    EXPECT_FALSE(client->receive(R"({"type":"record","room":)" + room + "}")) << room;
  }
  EXPECT_FALSE(client->receive(R"({"type":"record"})"));
  EXPECT_TRUE(client->queued("a/b").empty());
  EXPECT_TRUE(client->receive(R"({"type":"record","room":")" + std::string(128, 'a') + "\"}"));
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Socket, PassesTypingDevicesAndTheApplicationsFramesOn) {
  EXPECT_FALSE(client->receive(R"({"type":"typing","room":"r1","user":"bob"})"));
  // A typing frame without a user raises no event, so the two frames give one.
  EXPECT_FALSE(client->receive(R"({"type":"typing","room":"r1"})"));
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Typing{"r1", "bob"}}}));

  EXPECT_TRUE(client->receive(R"({"type":"devices"})"));
  EXPECT_TRUE(events->take().empty());
  // The devices frame sets a flag instead of raising an event. Reading the flag clears it, so the
  // second call gives false.
  EXPECT_TRUE(client->take_account_refresh_wanted());
  EXPECT_FALSE(client->take_account_refresh_wanted());

  for (const std::string type :
       {"read", "presence", "presence-list", "link-request", "link-result", "security-alert", "recovery-request"}) {
    const std::string text = R"({"type":")" + type + R"(","x":[1,{"b":2,"a":1}]})";
    EXPECT_FALSE(client->receive(text)) << type;
    EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Frame{frame_of(text)}}})) << type;
  }
}

TEST_F(Socket, IgnoresTextsThatAreNotOneFrameWithATextType) {
  // The waiting request has id c0, so the ack with an x behind it would complete it if parsing
  // stopped after the first JSON value.
  auto future = start();
  for (const std::string& text :
       {std::string("[]"), std::string("{}"), std::string(R"({"type":1})"), std::string(R"({"type":"ack","id":"c0"}x)"),
        std::string("\"ack\""), std::string(R"({"type":"unknown","room":"r1"})"), std::string("")}) {
    EXPECT_FALSE(client->receive(text)) << text;
  }
  loop.run_until_idle();
  EXPECT_FALSE(future.ready());
  EXPECT_TRUE(events->events().empty());
  EXPECT_TRUE(client->queued("r1").empty());
  EXPECT_FALSE(client->take_account_refresh_wanted());
}

TEST_F(Socket, ARequestWithoutSocketFailsAtOnceAndTakesNoId) {
  client->on_close();
  auto future = start();
  const auto answer = finish(future);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), state("not connected"));
  client->attach_socket(socket);
  client->typing("r1");
  // c0 is still free, which shows that the failed request took no number.
  EXPECT_EQ(socket->take(), std::vector<std::string>{R"({"id":"c0","room":"r1","type":"typing"})"});
}

TEST_F(Socket, FramesWithoutAnswerAreDroppedWhileNoSocketIsOpen) {
  client->on_close();
  client->typing("r1");
  EXPECT_FALSE(client->set_status("away"));
  client->mark_read("r1", 3);
  // Unlike socket_request, send_frame gives out a number without a socket. Getting c1 means that
  // one of the three calls above took c0.
  EXPECT_EQ(client->send_frame(request("x")), "c1");
  EXPECT_TRUE(socket->sent().empty());
}

TEST_F(Socket, TimesOutWhenTheSleepEndsWhateverTheClockSays) {
  auto future = start();
  // Moves the clock by ten days but no sleep, so the request goes on waiting with its whole 20,000
  // left.
  fake().advance_clock(10 * testing::kDay);
  loop.run_until_idle();
  EXPECT_FALSE(future.ready());
  EXPECT_EQ(fake().pending_sleeps(), std::vector<std::uint64_t>{20'000});
  fake().advance_sleeps(19'999);
  loop.run_until_idle();
  EXPECT_FALSE(future.ready());
  fake().advance_sleeps(1);
  const auto answer = finish(future);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), state("timed out"));
  // A late answer finds no one and is dropped.
  EXPECT_FALSE(client->receive(R"({"type":"ack","id":"c0"})"));
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Socket, ClosingFailsWaitersAndIgnoresFramesUntilTheNextQuery) {
  auto future = start();
  client->close();
  const auto answer = finish(future);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), state("closed"));
  EXPECT_FALSE(client->connected());
  EXPECT_FALSE(client->receive(R"({"type":"ack","id":"c0"})"));
  // After close even a devices frame, which otherwise gives true, is dropped.
  EXPECT_FALSE(client->receive(R"({"type":"devices"})"));
  EXPECT_TRUE(events->events().empty());

  // Asking for a query is enough to make receive take frames again, before a socket is attached.
  const std::string query = run(client->connect_query());
  EXPECT_TRUE(query.starts_with("device=dev-1&ts=")) << query;
  EXPECT_TRUE(client->receive(R"({"type":"devices"})"));
}

TEST_F(Socket, AnAttachedSocketAfterCloseIsConnectedAgain) {
  client->close();
  EXPECT_FALSE(client->connected());
  // Attaching undoes the close by itself; no connect_query is needed first.
  client->attach_socket(socket);
  EXPECT_TRUE(client->connected());
}

TEST_F(Socket, OnCloseFailsEveryWaiterAndReportsOnce) {
  auto first = start();
  auto second = start();
  client->on_close();
  for (auto* future : {&first, &second}) {
    const auto answer = finish(*future);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), state("disconnected"));
  }
  // Two requests failed, but the application hears of the lost connection once. The second
  // on_close finds no socket and reports nothing.
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Status{false}}}));
  EXPECT_FALSE(client->connected());

  client->on_close();
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Socket, OnCloseWithoutSocketLeavesWaitersAlone) {
  client->on_close();
  // Discards the Status event of the first on_close, so the last check sees only what comes after
  // it.
  events->take();
  client->attach_socket(socket);
  auto future = start();
  client->close();
  (void)finish(future);
  // close has already let go of the socket, so this on_close has no connection to report as lost.
  client->on_close();
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Socket, ACloseBetweenTheSocketCheckAndThePendingEntryFailsAtOnce) {
  // The hook runs after the request has seen an open socket and before it is entered as waiting.
  // The close can't fail a request it doesn't know yet, so the request has to notice the close
  // itself or it would wait for an answer that can't come.
  client->requests().set_before_pending_for_testing([this] { client->on_close(); });
  auto future = start();
  ASSERT_TRUE(future.ready());
  const auto answer = future.take().value();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), state("disconnected"));
  // The failure comes before the frame is sent and before the timeout sleep starts.
  EXPECT_TRUE(socket->sent().empty());
  EXPECT_TRUE(fake().pending_sleeps().empty());
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Status{false}}}));
}

TEST_F(Socket, ACloseForGoodInThatGapFailsClosed) {
  // In the same gap, close gives "closed" where on_close gives "disconnected", so the error tells
  // which of them ended the request.
  client->requests().set_before_pending_for_testing([this] { client->close(); });
  auto future = start();
  ASSERT_TRUE(future.ready());
  EXPECT_EQ(future.take().value().error(), state("closed"));
}

TEST_F(Socket, TheConnectQueryIsSignedByThisDevice) {
  fake().set_now_ms(testing::kNow + 1234);
  const std::string query = run(client->connect_query());
  const std::string prefix = "device=dev-1&ts=" + std::to_string(testing::kNow + 1234) + "&sig=";
  ASSERT_TRUE(query.starts_with(prefix)) << query;
  const auto sig = keys::from_b64url(query.substr(prefix.size()));
  ASSERT_TRUE(sig.has_value());
  // The signed text repeats the device id and the time of the query, so the signature doesn't fit
  // a query with another ts. There is no line break at its end.
  const std::string text = "corvane-chat connect v1\ncorvane\ndev-1\n" + std::to_string(testing::kNow + 1234);
  EXPECT_EQ(connect_proof_bytes("corvane", "dev-1", testing::kNow + 1234), text);
  EXPECT_TRUE(crypto::ed25519_verify(*crypto::ed25519_public_key(device_seed.view()), crypto::as_bytes(text), *sig));
  EXPECT_EQ(connect_proof_bytes("p", "d", -5), "corvane-chat connect v1\np\nd\n-5");
}

TEST_F(Socket, TheCursorOnlyMovesUp) {
  // Each case holds the stored text, the seq offered and the text expected afterwards. With 9
  // stored, 5 changes nothing; with 3 stored, 5 replaces it. Without a stored value 0 writes
  // nothing and 1 is stored. A stored x is no number and gives way to 4.
  const struct {
    std::optional<std::string> stored;
    std::uint64_t seq;
    std::optional<std::string> after;
  } cases[] = {
      {"9", 5, "9"},          {"3", 5, "5"}, {std::nullopt, 0, std::nullopt},
      {std::nullopt, 1, "1"}, {"x", 4, "4"}, {"5", 5, "5"},
  };
  for (const auto& c : cases) {
    // The cases share one key, so a case without a stored value must remove what the case before
    // it left.
    if (c.stored) {
      ASSERT_TRUE(store->put("room:r1:cursor", crypto::SecretBytes(crypto::as_bytes(*c.stored))).has_value());
    } else {
      ASSERT_TRUE(store->remove("room:r1:cursor").has_value());
    }
    ASSERT_TRUE(client->set_cursor("r1", c.seq).has_value());
    const auto value = store->get("room:r1:cursor");
    EXPECT_EQ(value ? std::optional<std::string>(testing::text_of(*value)) : std::nullopt, c.after)
        << c.stored.value_or("-") << " " << c.seq;
  }
  // The last case left 5, so 100 needs a write, and the store's error comes back to the caller.
  store->fail_writes(account::AccountError::storage("full"));
  EXPECT_EQ(client->set_cursor("r1", 100).error(), Error(account::AccountError::storage("full")));
}

TEST(FrameStr, GivesATextMemberOrMalformedFrame) {
  const json::Value frame = frame_of(R"({"room":"r1","seq":3})");
  EXPECT_EQ(frame_str(frame, "room"), "r1");
  // A number is not converted to text; it gives the same error as a missing member.
  EXPECT_EQ(frame_str(frame, "seq"), std::unexpected(state("malformed frame")));
  EXPECT_EQ(frame_str(frame, "x"), std::unexpected(state("malformed frame")));
}

}  // namespace
}  // namespace corvane::chat
