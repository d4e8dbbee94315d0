// The frames the service sends on its own: presence on connect, close and status; link requests
// and their changes to the person's devices; security alerts about the account.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/utc_text.h"
#include "devservice/testing/service_connection.h"
#include "devservice/testing/test_service.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

using Frames = std::vector<std::string>;

// Exercises frames that arrive without having been asked for, by opening sockets for several
// devices, acting through one of them or over HTTP, and comparing what every socket concerned has
// received. Taking frames also empties the queue, so each check covers what came since the
// previous take on that socket, and the setup frames have to be taken before the part under test.
// Frames are compared as whole texts and in order, so a changed key order or an extra frame fails
// a test as surely as a wrong value.
class ServiceFramesTest : public ::testing::Test {
 protected:
  ChatService& service() { return test_.service(); }
  std::int64_t now() { return test_.clock().now_ms(); }
  // A refused connection is recorded with its reason. The fatal kind of assertion cannot be used
  // in a function that returns a value.
  ServiceConnection connect(const ClientDevice& device) {
    auto connection = ServiceConnection::open(test_.shared(), device.connect_query(service(), now()));
    EXPECT_TRUE(connection) << connection.error().reason;
    return std::move(connection).value();
  }
  HttpResponse call(const ClientDevice& device, const char* method, const std::string& path,
                    std::optional<std::string> body = std::nullopt) {
    return service().handle(method, path, bearer(device.token), body);
  }
  // Builds the exact text the service sends, with its keys in alphabetical order. A null status
  // means offline, and the frame then has no status key at all: presence("bob", nullptr) gives
  // online false, the type and the user.
  static std::string presence(const std::string& user, const char* status) {
    return status == nullptr ? R"({"online":false,"type":"presence","user":")" + user + "\"}"
                             : R"({"online":true,"status":")" + std::string(status) +
                                   R"(","type":"presence","user":")" + user + "\"}";
  }

  // Has to stay above the devices: members are constructed in the order of declaration, and each
  // device registers with the service as it is initialised.
  TestService test_;
  ClientDevice alice = register_device(service(), "alice");
  // A second device of the same user, which lets the tests tell what goes to a person from what
  // goes to a single device.
  ClientDevice alice_laptop = register_device(service(), "alice");
  ClientDevice bob = register_device(service(), "bob");
  ClientDevice carol = register_device(service(), "carol");
};

TEST_F(ServiceFramesTest, PresenceFollowsConnectsStatusesAndCloses) {
  ServiceConnection phone = connect(alice);
  // The first frame on a new socket lists the others who are online. The user's own status stands
  // apart as "me", so Alice is not in her own list.
  EXPECT_EQ(phone.take(), Frames{R"({"me":"auto","type":"presence-list","users":[]})"});

  ServiceConnection bobs = connect(bob);
  EXPECT_EQ(bobs.take(), Frames{R"({"me":"auto","type":"presence-list","users":[{"status":"auto","user":"alice"}]})"});
  // Those already connected hear of the newcomer in a frame of its own, while the newcomer got the
  // list.
  EXPECT_EQ(phone.take(), Frames{presence("bob", "auto")});

  phone.send(R"({"type":"status","status":"away"})");
  EXPECT_EQ(bobs.take(), Frames{presence("alice", "away")});
  EXPECT_TRUE(phone.take().empty()) << "no answer and no echo";

  // A second device of a user is listed once, with the status the user set on the first.
  ServiceConnection laptop = connect(alice_laptop);
  EXPECT_EQ(laptop.take(),
            Frames{R"({"me":"away","type":"presence-list","users":[{"status":"auto","user":"bob"}]})"});
  ServiceConnection carols = connect(carol);
  EXPECT_EQ(carols.take(), Frames{R"({"me":"auto","type":"presence-list","users":[)"
                                  R"({"status":"away","user":"alice"},{"status":"auto","user":"bob"}]})"});
  // Two frames have gathered since Bob's last take. Alice's laptop connecting announces her again,
  // with the status she set on the phone, and carol's connection follows.
  EXPECT_EQ(bobs.take(), (Frames{presence("alice", "away"), presence("carol", "auto")}));

  // Closing one of two devices leaves the user online; closing the last takes them offline,
  // whether the client or the service ends the socket.
  phone.close();
  // The frame is sent although nothing changed for Bob: she was away before, and is still away on
  // the laptop.
  EXPECT_EQ(bobs.take(), Frames{presence("alice", "away")});
  service().close_connection(laptop.id());
  EXPECT_EQ(bobs.take(), Frames{presence("alice", nullptr)});
  // Carol's queue was last emptied when she connected, so it holds both closings in the order they
  // happened.
  EXPECT_EQ(carols.take(), (Frames{presence("alice", "away"), presence("alice", nullptr)}));
  EXPECT_FALSE(laptop.is_open());
  // The client closes a socket that the service has already ended. This must be harmless and must
  // not announce Alice as offline again.
  laptop.close();
  EXPECT_TRUE(bobs.take().empty()) << "a socket already ended is not ended twice";
}

// A webhook posts through a socket of the service's own: it is no person, so nobody ever hears of
// it as online, whether it connects, sets a status or closes; it still hears who is online.
TEST_F(ServiceFramesTest, AWebhooksSocketNeverShowsItOnline) {
  // The user id with the hook: prefix is the only thing that sets this device apart from the
  // others here; it registers and connects in the same way.
  ClientDevice poster = register_device(service(), "hook:hook-1");
  ServiceConnection bobs = connect(bob);
  bobs.take();

  ServiceConnection hooks = connect(poster);
  EXPECT_EQ(hooks.take(), Frames{R"({"me":"auto","type":"presence-list","users":[{"status":"auto","user":"bob"}]})"});
  hooks.send(R"({"type":"status","status":"busy"})");
  // One check for two silent events, since Bob's queue was last emptied before the hook connected:
  // neither its connection nor its status reached him.
  EXPECT_TRUE(bobs.take().empty());

  ServiceConnection phone = connect(alice);
  // The hook's socket is open at this moment and still missing from Alice's list, so it is kept
  // out of the lists as well as out of the single frames.
  EXPECT_EQ(phone.take(), Frames{R"({"me":"auto","type":"presence-list","users":[{"status":"auto","user":"bob"}]})"});
  EXPECT_EQ(bobs.take(), Frames{presence("alice", "auto")});
  EXPECT_EQ(hooks.take(), Frames{presence("alice", "auto")});

  hooks.close();
  EXPECT_TRUE(bobs.take().empty());
  EXPECT_TRUE(phone.take().empty());
}

// Typing goes to the members of the room by user, not by device: the typist's other device is left
// out, and each device of another member is told.
TEST_F(ServiceFramesTest, TypingReachesTheRoomsOtherMembersOnly) {
  ASSERT_TRUE(service().add_room(RoomSpec{"room-1", {"alice", "bob"}}));
  ServiceConnection phone = connect(alice);
  ServiceConnection laptop = connect(alice_laptop);
  ServiceConnection bobs = connect(bob);
  ServiceConnection carols = connect(carol);
  // Four connections in a row leave presence frames on the earlier sockets, so they are emptied
  // together once the last one is open.
  for (ServiceConnection* each : {&phone, &laptop, &bobs, &carols}) each->take();

  // Carries an id, as a frame that expects an answer would, and still gets none. The relayed frame
  // leaves the id out.
  phone.send(R"({"type":"typing","id":"c0","room":"room-1"})");
  EXPECT_EQ(bobs.take(), Frames{R"({"room":"room-1","type":"typing","user":"alice"})"});
  EXPECT_TRUE(phone.take().empty()) << "typing gets no answer";
  EXPECT_TRUE(laptop.take().empty()) << "the typist's own devices are not told";
  EXPECT_TRUE(carols.take().empty()) << "nor anyone outside the room";

  bobs.send(R"({"type":"typing","room":"room-1"})");
  // Both of Alice's devices hear of Bob, with the same text.
  EXPECT_EQ(phone.take(), Frames{R"({"room":"room-1","type":"typing","user":"bob"})"});
  EXPECT_EQ(laptop.take(), Frames{R"({"room":"room-1","type":"typing","user":"bob"})"});

  // No room, another's room, an unknown one or a room that is no text: nothing is relayed.
  for (const char* frame : {R"({"type":"typing"})", R"({"type":"typing","room":7})",
                            R"({"type":"typing","room":"room-2"})"}) {
    // Each frame is sent by carol, who is in no room, and by Alice, who is a member of room-1, so
    // it is the room value that stops it and not the sender.
    carols.send(frame);
    phone.send(frame);
  }
  // Here the room is a real one and the sender is the reason: carol is not a member. The frames of
  // the whole block are checked together, senders included, so an error answer would show up too.
  carols.send(R"({"type":"typing","room":"room-1"})");
  for (ServiceConnection* each : {&phone, &laptop, &bobs, &carols}) EXPECT_TRUE(each->take().empty());
}

// A status has to be text of 1 to 64 characters. The cases are a number, no value, an empty text
// and 65 characters, just over the limit.
TEST_F(ServiceFramesTest, StatusFramesThatAreNoStatusChangeNothing) {
  ServiceConnection phone = connect(alice);
  ServiceConnection bobs = connect(bob);
  phone.take();
  bobs.take();
  const std::string not_statuses[] = {R"({"type":"status","status":7})", R"({"type":"status"})",
                                      R"({"type":"status","status":""})",
                                      R"({"type":"status","status":")" + std::string(65, 'x') + "\"}"};
  for (const std::string& frame : not_statuses) phone.send(frame);
  // A single look after all four is enough, because any frame one of them had caused would still
  // be queued.
  EXPECT_TRUE(bobs.take().empty());
  const std::string longest(64, 'x');
  phone.send(R"({"type":"status","status":")" + longest + "\"}");
  // Exactly 64 characters pass and are relayed uncut.
  EXPECT_EQ(bobs.take(), Frames{presence("alice", longest.c_str())});
  ServiceConnection carols = connect(carol);
  // The longest status is also kept for those who connect later, and appears in the list they
  // receive first.
  EXPECT_NE(carols.take().front().find(longest), std::string::npos);
}

TEST_F(ServiceFramesTest, ALinkSessionIsAnnouncedAndEachChangeReachesThePersonsDevices) {
  ServiceConnection phone = connect(alice);
  ServiceConnection fresh = connect(alice_laptop);
  ServiceConnection bobs = connect(bob);
  for (ServiceConnection* connection : {&phone, &fresh, &bobs}) connection->take();

  // The laptop asks to be linked, so the request goes to Alice's other device, and Bob's socket
  // stays open to show that other people hear nothing.
  const HttpResponse started =
      call(alice_laptop, "POST", "/link-sessions", R"({"device":")" + alice_laptop.id + R"(","commitment":"AA"})");
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string session = text_at(parsed(started.body), "session");
  EXPECT_EQ(phone.take(), Frames{R"({"session":")" + session + R"(","type":"link-request"})"});
  EXPECT_TRUE(fresh.take().empty()) << "the asking device is not asked";

  const std::string base = "/link-sessions/" + session;
  // Holds a reference to `session`, which lives to the end of the test. The later sessions have
  // other ids, so their frames are written out in full.
  const auto result = [&session](const char* status) {
    return Frames{R"({"session":")" + session + R"(","status":")" + status + R"(","type":"link-result"})"};
  };
  // One request and its outcome. The steps share one session and build on each other, so their
  // order is part of the test.
  struct Step {
    const ClientDevice* caller;
    std::string action;
    std::string body;
    std::uint16_t status;
    Frames heard;  // by each device of the person; nothing when the session did not change
  };
  // Approving before the reveal gives 409, and after it succeeds. The approval without version and
  // method gives 400 and leaves the session open, since the complete one right after it is
  // accepted. Once approved, the session is over and a denial gives 409.
  const Step steps[] = {
      {&alice, "/challenge", R"({"challenge":"Cg"})", 200, result("pending")},
      {&alice, "/challenge", R"({"challenge":"Cw"})", 200, {}},  // already claimed
      {&alice, "/approve", R"({"sealed":"AA","personalVersion":1,"method":"qr"})", 409, {}},
      {&alice_laptop, "/reveal", R"({"publicKey":"AA","nonce":"AA"})", 200, result("pending")},
      {&alice, "/approve", R"({"sealed":"AA"})", 400, {}},
      {&alice, "/approve", R"({"sealed":"AA","personalVersion":1,"method":"qr"})", 200, result("approved")},
      {&alice, "/deny", "{}", 409, {}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    EXPECT_EQ(call(*step.caller, "POST", base + step.action, step.body).status, step.status) << "step " << i;
    EXPECT_EQ(phone.take(), step.heard) << "step " << i;
    // A change goes to the asking device as well, and also to the one whose call caused it, unlike
    // the first request, which only the other device received.
    EXPECT_EQ(fresh.take(), step.heard) << "step " << i;
    EXPECT_TRUE(bobs.take().empty()) << "step " << i;
  }

  const HttpResponse second =
      call(alice_laptop, "POST", "/link-sessions", R"({"device":")" + alice_laptop.id + R"(","commitment":"AA"})");
  const std::string other = text_at(parsed(second.body), "session");
  // Drops the request for the second session, so the phone is ready for the denial. The laptop has
  // nothing to drop, as it is not told of its own requests.
  phone.take();
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + other + "/deny", "{}").status, 200);
  EXPECT_EQ(fresh.take(), Frames{R"({"session":")" + other + R"(","status":"denied","type":"link-result"})"});

  // A request its device started again ends: the devices showing it hear so, and of the new one.
  const HttpResponse third =
      call(alice_laptop, "POST", "/link-sessions", R"({"device":")" + alice_laptop.id + R"(","commitment":"AA"})");
  // This session is left unanswered, which is what makes the next start by the same device cancel
  // it.
  const std::string waiting = text_at(parsed(third.body), "session");
  // Takes the denial of the second session together with the request for the third, so that only
  // frames caused by the fourth start remain to be seen.
  phone.take();
  const HttpResponse fourth =
      call(alice_laptop, "POST", "/link-sessions", R"({"device":")" + alice_laptop.id + R"(","commitment":"AA"})");
  const std::string latest = text_at(parsed(fourth.body), "session");
  // The old request is ended before the new one is announced, so a device that shows one request
  // at a time can replace it in that order.
  EXPECT_EQ(phone.take(), (Frames{R"({"session":")" + waiting + R"(","status":"cancelled","type":"link-result"})",
                                  R"({"session":")" + latest + R"(","type":"link-request"})"}));
  EXPECT_TRUE(bobs.take().empty());
}

TEST_F(ServiceFramesTest, SecurityAlertsWarnThePersonsDevices) {
  ServiceConnection phone = connect(alice);
  ServiceConnection laptop = connect(alice_laptop);
  ServiceConnection bobs = connect(bob);
  for (ServiceConnection* connection : {&phone, &laptop, &bobs}) connection->take();
  // Taken once and expected in alerts caused much later in the test, which holds only while
  // nothing here moves the test clock.
  const std::string at = utc_text(now());

  // Concerns the account and no particular device, so both of Alice's devices are warned, in the
  // same words.
  ASSERT_TRUE(service().add_recovery_request("alice", "recovery-1"));
  const Frames pending{R"({"at":")" + at + R"(","kind":"admin-recovery-pending","request":"recovery-1",)"
                       R"("type":"security-alert"})"};
  EXPECT_EQ(phone.take(), pending);
  EXPECT_EQ(laptop.take(), pending);
  // A request id of two dots is turned down, and a request that was not added raises no alert.
  EXPECT_FALSE(service().add_recovery_request("alice", ".."));
  EXPECT_TRUE(phone.take().empty());

  // The recovery copy is opened with the recovery key: a fetch that gives none warns nobody.
  const std::string copy_path = "/account/recovery-copy?device=" + alice_laptop.id;
  // No recovery copy has been stored yet. The phone's queue is not read here but after the next
  // two calls.
  EXPECT_EQ(call(alice_laptop, "GET", copy_path).status, 404);
  // Storing the personal key with its lockedByRecovery part is what gives the account a recovery
  // copy, and so turns the 404 above into the 200 below.
  ASSERT_EQ(call(alice, "PUT", "/account/personal", R"({"version":1,"publicKey":"AA","lockedByRecovery":"AA"})").status,
            200);
  // The path names Alice's laptop while the token is Bob's, so the fetch is refused even though a
  // copy now exists.
  EXPECT_EQ(call(bob, "GET", copy_path).status, 403);
  // Covers the three calls since the last look: the fetch that found nothing, the upload and Bob's
  // refused fetch.
  EXPECT_TRUE(phone.take().empty());
  EXPECT_EQ(call(alice_laptop, "GET", copy_path).status, 200);
  // The alert names the device that fetched the copy, so the person can tell which one used the
  // key.
  EXPECT_EQ(phone.take(), Frames{R"({"at":")" + at + R"(","device":")" + alice_laptop.id +
                                 R"(","kind":"recovery-key-used","type":"security-alert"})"});
  EXPECT_TRUE(laptop.take().empty()) << "the device that used the key is not warned about itself";
  EXPECT_TRUE(bobs.take().empty());
}

}  // namespace
}  // namespace corvane::devservice::testing
