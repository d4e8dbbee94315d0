// The socket: the signed connect query, answers to requests, frames the service sends, and the
// ends of a connection from either side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/service_connection.h"
#include "devservice/testing/test_service.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

class SocketTest : public ::testing::Test {
 protected:
  ChatService& service() { return test_.service(); }
  std::int64_t now() { return test_.clock().now_ms(); }
  // The query is signed for the test clock's current time, so its proof is in range. take()
  // empties the queue, so a test's own first take() begins with whatever came after the opening
  // frame.
  ServiceConnection connect(const ClientDevice& device) {
    auto connection = ServiceConnection::open(test_.shared(), device.connect_query(service(), now()));
    EXPECT_TRUE(connection) << connection.error().reason;
    // Every connection starts with the organisation's presence; these tests are about what follows.
    const std::vector<std::string> opening = connection->take();
    EXPECT_EQ(opening.size(), 1U);
    return std::move(connection).value();
  }

  TestService test_;
  // Must stay declared after test_: members are built in declaration order, and registering alice
  // already calls the service inside test_.
  ClientDevice alice = register_device(service(), "alice");
};

TEST_F(SocketTest, SignedQueryOpensAConnection) {
  ServiceConnection connection = connect(alice);
  EXPECT_TRUE(connection.is_open());
  EXPECT_EQ(service().connections_of(alice.id), std::vector<ConnectionId>{connection.id()});
  connection.close();
  EXPECT_TRUE(service().connections_of(alice.id).empty());
}

TEST_F(SocketTest, QueriesThatDoNotProveTheDeviceAreRefused) {
  const ClientDevice bob = register_device(service(), "bob");
  const std::string product = service().options().product;
  const std::int64_t window = service().options().proof_window_ms;
  // Joins the parts by hand, so a case can pair a device, a time and a signature that do not
  // belong together.
  const auto query = [&](const std::string& device, std::int64_t time, const std::string& signature) {
    return "device=" + device + "&ts=" + std::to_string(time) + "&sig=" + signature;
  };
  struct Case {
    std::string query;
    ConnectRefusal refusal;
  };
  // The signature cases each spoil one thing: bob's key, a renew proof in place of a connect
  // proof, a signed time one millisecond after the ts sent, another product, and text that is no
  // signature. An unregistered device is reported as unknown even though its query carries a
  // signature that could not match.
  const Case cases[] = {
      {"device=" + alice.id, {400, "malformed connect query"}},
      {query(alice.id, now(), bob.sign(connect_proof(product, alice.id, now()))), {401, "bad signature"}},
      {query(alice.id, now(), alice.sign(renew_proof(product, alice.id, now()))), {401, "bad signature"}},
      {query(alice.id, now(), alice.sign(connect_proof(product, alice.id, now() + 1))), {401, "bad signature"}},
      {query(alice.id, now(), alice.sign(connect_proof("other", alice.id, now()))), {401, "bad signature"}},
      {query(alice.id, now(), "***"), {401, "bad signature"}},
      {query("device-99", now(), alice.sign(connect_proof(product, "device-99", now()))), {401, "unknown device"}},
      {query("..", now(), "x"), {401, "unknown device"}},
      {alice.connect_query(service(), now() - window - 1), {401, "proof time out of range"}},
      {alice.connect_query(service(), now() + window + 1), {401, "proof time out of range"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto connection = service().connect(cases[i].query);
    ASSERT_FALSE(connection) << "case " << i;
    EXPECT_EQ(connection.error(), cases[i].refusal) << "case " << i;
  }
  EXPECT_TRUE(service().connections_of(alice.id).empty());
  // A proof exactly `window` old still connects, while the case one millisecond older was refused:
  // the limit itself is inside the range. It also shows that the refusals above do not keep the
  // device from connecting.
  EXPECT_TRUE(service().connect(alice.connect_query(service(), now() - window)));
}

TEST_F(SocketTest, RequestsAreAnsweredAckOrError) {
  ServiceConnection connection = connect(alice);
  connection.send(R"({"type":"hello","id":"c0","protocol":2,"cursors":{}})");
  // This frame and the status and read frames after it get no reply, although each carries an id.
  connection.send(R"({"type":"typing","id":"c1","room":"r"})");
  connection.send(R"({"type":"status","id":"c2","status":"away"})");
  connection.send(R"({"type":"read","id":"c3","room":"r","seq":4})");
  connection.send(R"({"type":"shout","id":"c4","room":"r"})");
  connection.send(R"({"type":"hello"})");
  connection.send(R"({"id":"c5"})");
  connection.send("[1]");
  // Text after the closing brace spoils the whole frame, so c6 is not echoed and the answer equals
  // the one for [1].
  connection.send("{\"type\":\"hello\",\"id\":\"c6\"} x");

  const std::vector<std::string> frames = connection.take();
  // Nine frames went in and three of them are silent, which leaves six answers in sending order.
  // They are compared as exact text, so the order of the keys counts too.
  ASSERT_EQ(frames.size(), 6U);
  EXPECT_EQ(frames[0], R"({"id":"c0","type":"ack"})");
  EXPECT_EQ(frames[1], R"({"code":"unknown-type","id":"c4","message":"unknown frame type shout","type":"error"})");
  EXPECT_EQ(frames[2], R"({"code":"bad-frame","message":"no id","type":"error"})");
  EXPECT_EQ(frames[3], R"({"code":"bad-frame","id":"c5","message":"no type","type":"error"})");
  EXPECT_EQ(frames[4], R"({"code":"bad-frame","message":"not a JSON object","type":"error"})");
  EXPECT_EQ(frames[5], frames[4]);
  EXPECT_TRUE(connection.take().empty());

  // The service's record holds all nine frames as they were sent, the unanswered and malformed
  // ones included. This is how a test can tell that a silent frame arrived.
  const std::vector<std::string> seen = service().frames_from(connection.id());
  ASSERT_EQ(seen.size(), 9U);
  EXPECT_EQ(seen[1], R"({"type":"typing","id":"c1","room":"r"})");
}

TEST_F(SocketTest, ServiceFramesWakeTheClient) {
  ServiceConnection connection = connect(alice);
  int wakes = 0;
  // Set after connect() has taken the opening frame, so that frame is not counted.
  connection.on_wake([&] { ++wakes; });
  service().push(connection.id(), R"({"type":"devices"})");
  connection.send(R"({"type":"hello","id":"c0"})");
  // One wake for the pushed frame and one for the ack. Neither frame is lost by waiting: both are
  // still queued, in order, for the take() below.
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(connection.take(), (std::vector<std::string>{R"({"type":"devices"})", R"({"id":"c0","type":"ack"})"}));
}

TEST_F(SocketTest, ADroppedSocketLosesItsFramesAndTakesNoMore) {
  ServiceConnection connection = connect(alice);
  ServiceConnection other = connect(alice);
  int wakes = 0;
  connection.on_wake([&] { ++wakes; });
  // Deliberately left untaken: the empty take() further down shows that closing discards frames
  // already queued.
  service().push(connection.id(), R"({"type":"devices"})");

  service().close_connection(connection.id());
  // The push made the first wake and the close the second, so a client also hears through the hook
  // that its connection ended.
  EXPECT_EQ(wakes, 2);
  EXPECT_FALSE(connection.is_open());
  EXPECT_TRUE(other.is_open());
  EXPECT_EQ(service().connections_of(alice.id), std::vector<ConnectionId>{other.id()});
  // Sending, pushing and closing again on the ended connection do nothing: no frame is queued and
  // the count of wakes stays at 2.
  connection.send(R"({"type":"hello","id":"c0"})");
  service().push(connection.id(), R"({"type":"devices"})");
  EXPECT_TRUE(connection.take().empty());
  service().close_connection(connection.id());
  EXPECT_EQ(wakes, 2);
}

TEST_F(SocketTest, WakeMayCallBackIntoTheService) {
  ServiceConnection connection = connect(alice);
  std::vector<std::string> seen;
  // The hook calls take() while send() is still running. If the service held a lock that take()
  // needs when it calls the hook, this would hang.
  connection.on_wake([&] {
    for (std::string& frame : connection.take()) seen.push_back(std::move(frame));
  });
  connection.send(R"({"type":"hello","id":"c0"})");
  EXPECT_EQ(seen, std::vector<std::string>{R"({"id":"c0","type":"ack"})"});
}

TEST_F(SocketTest, AReadMarkMovesForwardAndReachesTheUsersOtherDevices) {
  // A second device of the same person, since a read mark belongs to the person and not to the
  // device that sent it.
  const ClientDevice laptop = register_device(service(), "alice");
  const ClientDevice bob = register_device(service(), "bob");
  ASSERT_TRUE(service().add_room(RoomSpec{"r1", {"alice", "bob"}}));
  ASSERT_TRUE(service().add_room(RoomSpec{"r2", {"bob"}}));
  ServiceConnection phone = connect(alice);
  ServiceConnection second = connect(laptop);
  ServiceConnection other = connect(bob);
  // The presence frames of the later connections are not what this test is about.
  phone.take();
  // `other` needs no such emptying: it connected last, and connect() already took its opening
  // frame.
  second.take();

  // Carries no id, yet is not refused as the hello without one is in
  // RequestsAreAnsweredAckOrError.
  phone.send(R"({"type":"read","room":"r1","seq":5})");
  EXPECT_EQ(second.take(), std::vector<std::string>{R"({"room":"r1","seq":5,"type":"read"})"});
  EXPECT_TRUE(phone.take().empty()) << "no answer, and not back to the sender";
  EXPECT_TRUE(other.take().empty()) << "another person's devices hear nothing";

  // Back, equal, malformed, or a room the user is not in: nothing moves.
  for (const char* frame : {R"({"type":"read","room":"r1","seq":4})", R"({"type":"read","room":"r1","seq":5})",
                            R"({"type":"read","room":"r1","seq":-1})", R"({"type":"read","room":"r1","seq":7.5})",
                            R"({"type":"read","room":"r1"})", R"({"type":"read","room":"r2","seq":9})"}) {
    // The mark stands at 5 throughout. The 7.5 matters because cutting it to 7 would move the mark
    // forward, and the r2 frame because its 9 is valid but alice is not a member there.
    phone.send(frame);
  }
  EXPECT_TRUE(second.take().empty());
  EXPECT_TRUE(phone.take().empty());

  // The mark is also kept for the room listing, per person: alice's shows 5, while bob's does not,
  // although he is in r1 too.
  const auto rooms = service().handle("GET", "/rooms", bearer(alice.token), std::nullopt);
  EXPECT_NE(rooms.body.find(R"("readSeq":5)"), std::string::npos) << rooms.body;
  const auto bobs = service().handle("GET", "/rooms", bearer(bob.token), std::nullopt);
  EXPECT_EQ(bobs.body.find(R"("readSeq":5)"), std::string::npos) << bobs.body;
}

}  // namespace
}  // namespace corvane::devservice::testing
