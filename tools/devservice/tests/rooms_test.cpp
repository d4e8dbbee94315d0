// Rooms on the service: what members see of a room, key-package claims, and commits posted over
// the socket, from a room's first group to the frames its other devices receive.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/random.h"
#include "devservice/logic/chat_service.h"
#include "devservice/testing/service_connection.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "room/room.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Drives rooms on an in-process service by mixing plain HTTP calls with frames on open sockets.
// The fixture sets up room r1 for Alice and Bob with two key packages for Bob's device, and carol
// stays outside it. Tests that need a group call found, which claims a package for Bob, commits in
// epoch 0 and leaves both Alice's local room and the service in epoch 1. Later commits are made by
// a local room, wrapped by commit_frame and sent through answer, which expects a single reply, so
// sockets must be drained first. Numbers are read with a fallback of all ones, so a missing field
// cannot pass for an expected 0.
std::uint64_t number_at(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member && member->as_unsigned() ? *member->as_unsigned() : ~std::uint64_t{0};
}

// Gives a reference into `value`, so the parsed body has to outlive it, or the caller has to copy
// the result within the same expression. A missing member records a failure and yields a shared
// null value, which lets the test run on.
const json::Value& member_at(const json::Value& value, std::string_view key) {
  static const json::Value kNone;
  const json::Value* member = value.find(key);
  EXPECT_NE(member, nullptr) << key;
  return member ? *member : kNone;
}

// `epoch` is the epoch the commit was made in, not the one it leads to: the founding commit is
// sent with 0 and the next one with 1.
std::string commit_frame(const std::string& room, std::uint64_t epoch, const room::CommitOutput& output,
                         const std::optional<crypto::Bytes>& group_info0) {
  json::Value::Array records;
  for (const crypto::Bytes& record : output.key_records) records.emplace_back(keys::to_b64url(record));
  // The envelopes stay empty in these tests. The id is always c1, which is what the refusal test
  // looks for in the error frames.
  json::Value::Object body{{"commit", keys::to_b64url(output.commit)},
                           {"envelopes", json::Value::Array{}},
                           {"groupInfo", keys::to_b64url(output.group_info)},
                           {"keyRecords", std::move(records)}};
  // Both members are left out entirely when there is nothing to send. Only the founding commit
  // passes groupInfo0, and a Welcome exists only if the commit output holds one.
  if (group_info0) body.emplace("groupInfo0", keys::to_b64url(*group_info0));
  if (output.welcome) body.emplace("welcome", keys::to_b64url(*output.welcome));
  return json::json_text(json::Value::Object{
      {"body", std::move(body)}, {"epoch", epoch}, {"id", "c1"}, {"room", room}, {"type", "commit"}});
}

// Alice and Bob are members of r1 and carol is registered but belongs to no room, so she stands
// for the outsider in the refusals.
class RoomsTest : public ServiceTest {
 protected:
  // Runs after the devices and bob_packages below are constructed, which it relies on. Bob's
  // device gets two packages, so one claim by found still leaves one in stock.
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full", "member"}));
    stock_key_packages(service(), bob, bob_packages, 2, now());
  }

  HttpResponse get(const ClientDevice& device, const std::string& path) { return call(device, "GET", path); }
  HttpResponse post(const ClientDevice& device, const std::string& path) { return call(device, "POST", path); }
  // Uses EXPECT rather than ASSERT because googletest's fatal assertions return without a value
  // and so do not compile in a function that returns one.
  ServiceConnection connect(const ClientDevice& device) {
    auto connection = ServiceConnection::open(test_.shared(), device.connect_query(service(), now()));
    EXPECT_TRUE(connection) << connection.error().reason;
    return std::move(connection).value();
  }
  // Takes the presence frames that opening the sockets sent, which these tests are not about.
  static void skip_presence(std::initializer_list<ServiceConnection*> connections) {
    // Each later connection can add a frame to the sockets already open, so this has to be called
    // after the last connect, not between them.
    for (ServiceConnection* connection : connections) connection->take();
  }
  // Sends `frame` and gives the service's one answer.
  json::Value answer(ServiceConnection& connection, const std::string& frame) {
    // Everything queued on the connection is taken, not just the reply. A frame left over from an
    // earlier step would raise the count above one and fail here.
    connection.send(frame);
    const std::vector<std::string> frames = connection.take();
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? json::Value() : parsed(frames.back());
  }
  // A claim uses up stock: with two packages on one device, the first call returns one and leaves
  // one, the second returns the last, and a third returns an empty list with status 200.
  std::vector<crypto::Bytes> claim(const ClientDevice& by, const std::string& user) {
    const HttpResponse answer = post(by, "/rooms/r1/members/" + user + "/key-packages");
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::vector<crypto::Bytes> out;
    const json::Value body = parsed(answer.body);
    for (const json::Value& entry : array_at(body, "keyPackages")) {
      out.push_back(*keys::from_b64url(text_at(entry, "keyPackage")));
    }
    return out;
  }

  // Alice's device founds r1's group with Bob's device in it; Alice's room after the service took it.
  room::Room found(ServiceConnection& alice_socket) {
    // A fresh random id for each group, copied out of the secret buffer because create takes plain
    // bytes.
    const crypto::SecretBytes group_id = crypto::random_bytes(32);
    auto room = room::Room::create(
        "r1", alice.core_device(), service().authority(), [this] { return now(); },
        crypto::Bytes(group_id.view().begin(), group_id.view().end()), service().sender_public_key(),
        groupbase::Suite::PostQuantum, room::RoomEpoch{0}, "full");
    EXPECT_TRUE(room) << room.error().message();
    // Read before the commit below, while the room is still in epoch 0. The service receives it
    // next to the group info that the commit output carries for epoch 1.
    const crypto::Bytes group_info0 = room->group_info().value();
    room::CommitRequest request;
    // This takes one package out of Bob's stock at the service, so tests that count packages after
    // found must allow for it.
    request.adds = claim(alice, "bob");
    request.rotate = true;
    request.now = now();
    auto output = room->commit(request, {});
    EXPECT_TRUE(output) << output.error().message();
    // Sent with epoch 0, the epoch in which the service holds r1 before any commit.
    const json::Value ack = answer(alice_socket, commit_frame("r1", 0, *output, group_info0));
    EXPECT_EQ(text_at(ack, "type"), "ack") << json::json_text(ack);
    // The local room takes up its own commit only once the service has acknowledged it. Done
    // earlier, a refused commit would leave Alice an epoch ahead of the service.
    EXPECT_TRUE(room->commit_accepted(now()).has_value());
    return std::move(*room);
  }

  // The initialisers call service(), which works because test_ sits in the base class and is
  // constructed before the members here.
  ClientDevice alice = register_device(service(), "alice");
  ClientDevice bob = register_device(service(), "bob");
  ClientDevice carol = register_device(service(), "carol");
  room::KeyPackages bob_packages = room::KeyPackages::create();
};

// An outsider gets 404 for r1, which exists, and for r2, which does not, so the status does not
// tell her which rooms there are.
TEST_F(RoomsTest, MembersSeeTheRoomOthersDoNot) {
  const json::Value list = parsed(get(alice, "/rooms").body);
  const json::Value::Array& rooms = array_at(list, "rooms");
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(text_at(rooms[0], "roomId"), "r1");
  EXPECT_EQ(text_at(rooms[0], "historyMode"), "full");
  EXPECT_EQ(number_at(rooms[0], "epoch"), 0u);
  EXPECT_EQ(number_at(rooms[0], "lastSeq"), 0u);
  EXPECT_TRUE(array_at(parsed(get(carol, "/rooms").body), "rooms").empty());

  // Compared as parsed values, so the order of keys inside an object does not matter, while the
  // order of the members in the list does.
  EXPECT_EQ(parsed(get(alice, "/rooms/r1/members").body),
            parsed(R"({"members":[{"userId":"alice","role":"member"},{"userId":"bob","role":"member"}]})"));
  for (const char* path : {"/rooms/r1/members", "/rooms/r1/group-info", "/rooms/r1/member-keys", "/rooms/r2/members",
                           "/rooms/../members"}) {
    EXPECT_EQ(get(carol, path).status, 404) << path;
  }
  EXPECT_EQ(post(carol, "/rooms/r1/members/bob/key-packages").status, 404);
}

// The founder in the answer is the last field of the room given to add_room: r1 was added with
// "member", and r2 without a value, which leaves the key out instead of making it null.
TEST_F(RoomsTest, GroupInfoOfARoomWithoutGroupNamesItsFounder) {
  const HttpResponse none = get(alice, "/rooms/r1/group-info");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(text_at(parsed(none.body), "founder"), "member");
  ASSERT_TRUE(service().add_room({"r2", {"alice"}, "full", std::nullopt}));
  EXPECT_EQ(parsed(get(alice, "/rooms/r2/group-info").body).find("founder"), nullptr);
}

// Bob has two devices here, with two packages on the first and one on the laptop. A claim takes
// one from each, leaving 1 and 0, so the next claim can only return the first device's last
// package.
TEST_F(RoomsTest, AClaimTakesOnePackagePerDeviceOfTheUser) {
  ClientDevice bob_laptop = register_device(service(), "bob");
  room::KeyPackages laptop_packages = room::KeyPackages::create();
  stock_key_packages(service(), bob_laptop, laptop_packages, 1, now());
  // Read before the claim, because the claimed package is gone from the stock afterwards. It shows
  // that the first package in stock is the one handed out.
  const std::vector<crypto::Bytes> stocked = service().key_packages(bob.id);

  const HttpResponse first = post(alice, "/rooms/r1/members/bob/key-packages");
  const json::Value first_body = parsed(first.body);
  const json::Value::Array& claimed = array_at(first_body, "keyPackages");
  ASSERT_EQ(claimed.size(), 2u);
  EXPECT_EQ(text_at(claimed[0], "device"), bob.id);
  EXPECT_EQ(text_at(claimed[0], "keyPackage"), keys::to_b64url(stocked[0]));
  EXPECT_EQ(text_at(claimed[1], "device"), bob_laptop.id);
  EXPECT_EQ(service().device(bob.id)->key_packages, 1u);
  EXPECT_EQ(service().device(bob_laptop.id)->key_packages, 0u);

  // The laptop's stock is gone; a user id arrives percent-encoded, and nobody's stock is claimed twice.
  EXPECT_EQ(claim(alice, "bob").size(), 1u);
  EXPECT_TRUE(claim(alice, "bob").empty());
  // claim also expects status 200, so a user with nothing in stock is answered with an empty list,
  // not with an error.
  EXPECT_TRUE(claim(alice, "bot%3Ahelper").empty());
  // An escaped slash inside the user id and an escape that is not hexadecimal are both answered
  // with 404.
  EXPECT_EQ(post(alice, "/rooms/r1/members/b%2Fx/key-packages").status, 404);
  EXPECT_EQ(post(alice, "/rooms/r1/members/bob%ZZ/key-packages").status, 404);
}

TEST_F(RoomsTest, TheFirstCommitFoundsTheGroupAndWelcomesTheAddedDevice) {
  ServiceConnection alice_socket = connect(alice);
  ServiceConnection bob_socket = connect(bob);
  skip_presence({&alice_socket, &bob_socket});
  room::Room alice_room = found(alice_socket);

  // The founding commit moves the epoch from 0 to 1 and is itself the first log entry. The devices
  // are Alice's, which made the group, and then Bob's, which the commit added.
  const RoomView view = *service().room("r1");
  EXPECT_TRUE(view.has_group);
  EXPECT_EQ(view.epoch, 1u);
  EXPECT_EQ(view.log_size, 1u);
  EXPECT_EQ(view.devices, (std::vector<std::string>{alice.id, bob.id}));

  const json::Value info = parsed(get(bob, "/rooms/r1/group-info").body);
  EXPECT_EQ(number_at(info, "epoch"), 1u);
  EXPECT_EQ(number_at(info, "epochBase"), 0u);
  EXPECT_EQ(text_at(info, "groupInfo"), view.group_info);
  // The service has to offer the same tree that Alice's room holds after the commit.
  EXPECT_EQ(text_at(info, "ratchetTree"), keys::to_b64url(alice_room.ratchet_tree().value()));

  // Bob's device gets the Welcome as a frame and from the service, and joins with it.
  const std::vector<std::string> frames = bob_socket.take();
  // A single frame: the device that was just added gets the Welcome and not also the commit that
  // added it.
  ASSERT_EQ(frames.size(), 1u);
  const json::Value welcome = parsed(frames[0]);
  EXPECT_EQ(text_at(welcome, "type"), "welcome");
  EXPECT_EQ(text_at(welcome, "room"), "r1");
  EXPECT_EQ(text_at(welcome, "ratchetTree"), text_at(info, "ratchetTree"));
  // Held by value on purpose: member_at refers into the parsed body, a temporary that is gone at
  // the end of this statement.
  const json::Value record = member_at(parsed(get(bob, "/rooms/r1/welcome?device=" + bob.id).body), "welcome");
  EXPECT_EQ(text_at(record, "welcome"), text_at(welcome, "welcome"));
  // Asking for the Welcome of another user's device is refused with 403. A device of one's own
  // that was never welcomed, like the founder's, gets a 200-style body whose welcome member is
  // present but null.
  EXPECT_EQ(get(alice, "/rooms/r1/welcome?device=" + bob.id).status, 403);
  EXPECT_TRUE(member_at(parsed(get(alice, "/rooms/r1/welcome?device=" + alice.id).body), "welcome").is_null());
  // Joins with the same bob_packages that the fixture stocked the service from, since the Welcome
  // was made for a package out of that set.
  auto bob_room = room::Room::join(
      "r1", bob.core_device(), service().authority(), [this] { return now(); },
      *keys::from_b64url(text_at(welcome, "welcome")), bob_packages, room::RoomEpoch{0}, now(),
      *keys::from_b64url(text_at(welcome, "ratchetTree")));
  ASSERT_TRUE(bob_room) << bob_room.error().message();
  EXPECT_EQ(bob_room->epoch().value(), room::RoomEpoch{1});
  // The ack was taken inside found, and nothing followed it: the sender does not get its own
  // commit or the Welcome back.
  EXPECT_TRUE(alice_socket.take().empty());
}

TEST_F(RoomsTest, AnAcceptedCommitReachesTheOtherMembersAndMovesTheEpoch) {
  ServiceConnection alice_socket = connect(alice);
  ServiceConnection bob_socket = connect(bob);
  skip_presence({&alice_socket, &bob_socket});
  room::Room alice_room = found(alice_socket);
  // at(0) throws when no Welcome arrived, which fails the test at this point instead of reading
  // past an empty list.
  const json::Value welcome = parsed(bob_socket.take().at(0));
  auto bob_room = room::Room::join(
      "r1", bob.core_device(), service().authority(), [this] { return now(); },
      *keys::from_b64url(text_at(welcome, "welcome")), bob_packages, room::RoomEpoch{0}, now(),
      *keys::from_b64url(text_at(welcome, "ratchetTree")));
  ASSERT_TRUE(bob_room) << bob_room.error().message();

  // Adds nobody and only rotates, so the commit moves the epoch without changing which devices are
  // in the group.
  room::CommitRequest update;
  update.rotate = true;
  update.now = now();
  auto output = bob_room->commit(update, {});
  ASSERT_TRUE(output) << output.error().message();
  // Made in epoch 1, where the join put Bob's room. No group info for epoch 0 goes along, because
  // the group already exists.
  const json::Value ack = answer(bob_socket, commit_frame("r1", 1, *output, std::nullopt));
  EXPECT_EQ(text_at(ack, "type"), "ack");
  // The founding commit took seq 1, so this one is entry 2 of the log.
  EXPECT_EQ(number_at(ack, "seq"), 2u);
  EXPECT_EQ(service().room("r1")->epoch, 2u);

  const std::vector<std::string> frames = alice_socket.take();
  ASSERT_EQ(frames.size(), 1u);
  const json::Value commit = parsed(frames[0]);
  EXPECT_EQ(text_at(commit, "type"), "commit");
  EXPECT_EQ(text_at(commit, "sender"), bob.id);
  // The relayed frame names the epoch the commit applies to, 1, although the service itself is
  // already in epoch 2.
  EXPECT_EQ(number_at(commit, "epoch"), 1u);
  EXPECT_EQ(number_at(commit, "seq"), 2u);
  std::vector<crypto::Bytes> records;
  for (const json::Value& record : array_at(commit, "keyRecords")) {
    // A record that does not decode becomes empty bytes, so the comparison below reports it and
    // nothing is dereferenced without a value.
    records.push_back(keys::from_b64url(record.as_text() ? *record.as_text() : "").value_or(crypto::Bytes{}));
  }
  EXPECT_EQ(records, output->key_records);
  // The callback accepts whatever certificate it is shown, so the result hangs on the commit and
  // its records. Alice's room has to be in epoch 1 at this point, as found left it.
  auto applied = alice_room.apply_commit(*keys::from_b64url(text_at(commit, "commit")), records, now(),
                                         [](const groupbase::DeviceCertificate&) { return true; });
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(alice_room.epoch().value(), room::RoomEpoch{2});
}

TEST_F(RoomsTest, TheListNamesTheNewestMessageApartFromTheNewestCommit) {
  // Fetches the list anew on each call and returns a copy of its first room, so the value outlives
  // the response it was parsed from.
  const auto listed = [this] { return array_at(parsed(get(alice, "/rooms").body), "rooms").at(0); };
  EXPECT_EQ(number_at(listed(), "lastRecordSeq"), 0u) << "no entry at all";
  ServiceConnection alice_socket = connect(alice);
  skip_presence({&alice_socket});
  room::Room alice_room = found(alice_socket);
  EXPECT_EQ(number_at(listed(), "lastSeq"), 1u);
  EXPECT_EQ(number_at(listed(), "lastRecordSeq"), 0u) << "a commit is no message";

  // Puts a message straight into the log, without a socket. The log then reads commit 1, message
  // 2, and the commit below becomes 3, which gives lastSeq 3 but lastRecordSeq 2.
  ASSERT_EQ(service().log_message("r1", LoggedMessage{1, alice.id, "alice", "m1", "AA"}), 2u);
  room::CommitRequest update;
  update.rotate = true;
  update.now = now();
  auto output = alice_room.commit(update, {});
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(text_at(answer(alice_socket, commit_frame("r1", 1, *output, std::nullopt)), "type"), "ack");
  EXPECT_EQ(number_at(listed(), "lastSeq"), 3u);
  EXPECT_EQ(number_at(listed(), "lastRecordSeq"), 2u);
}

TEST_F(RoomsTest, CommitsThatDoNotFitTheRoomAreRefused) {
  ServiceConnection alice_socket = connect(alice);
  ServiceConnection carol_socket = connect(carol);
  skip_presence({&alice_socket, &carol_socket});
  room::Room alice_room = found(alice_socket);
  room::CommitRequest update;
  update.rotate = true;
  update.now = now();
  // One valid commit serves all the cases. It is not marked accepted in Alice's room, and the same
  // bytes are sent unchanged at the end to show that the refusals did not use it up.
  auto output = alice_room.commit(update, {});
  ASSERT_TRUE(output) << output.error().message();
  // A copy with one byte added, which leaves `output` intact for the other cases.
  room::CommitOutput garbled = *output;
  garbled.commit.push_back(0);

  struct Case {
    const char* what;
    ServiceConnection* socket;
    std::string frame;
    std::string code;
  };
  // The service is in epoch 1, so 0 is behind and 2 is ahead, and both give the same code. A room
  // that does not exist and a room carol is not in also share one code.
  const Case cases[] = {
      {"an old epoch", &alice_socket, commit_frame("r1", 0, *output, std::nullopt), "stale-epoch"},
      {"a later epoch", &alice_socket, commit_frame("r1", 2, *output, std::nullopt), "stale-epoch"},
      {"bytes after the commit", &alice_socket, commit_frame("r1", 1, garbled, std::nullopt), "commit-refused"},
      {"another room", &alice_socket, commit_frame("r9", 1, *output, std::nullopt), "not-found"},
      {"a non-member", &carol_socket, commit_frame("r1", 1, *output, std::nullopt), "not-found"},
      {"no body", &alice_socket, R"({"epoch":1,"id":"c1","room":"r1","type":"commit"})", "bad-frame"},
  };
  for (const Case& c : cases) {
    const json::Value refusal = answer(*c.socket, c.frame);
    EXPECT_EQ(text_at(refusal, "type"), "error") << c.what;
    EXPECT_EQ(text_at(refusal, "code"), c.code) << c.what;
    // The id of the refused frame comes back in the error, which lets a client match it to its
    // request, even when the frame had no body.
    EXPECT_EQ(text_at(refusal, "id"), "c1") << c.what;
  }
  const json::Value refused = answer(alice_socket, commit_frame("r1", 1, garbled, std::nullopt));
  EXPECT_FALSE(text_at(refused, "message").empty());
  // Seven refusals later the room is where found left it: still epoch 1, with the founding commit
  // as its only log entry.
  EXPECT_EQ(service().room("r1")->epoch, 1u);
  EXPECT_EQ(service().room("r1")->log_size, 1u);

  // The commit itself still goes through afterwards.
  EXPECT_EQ(text_at(answer(alice_socket, commit_frame("r1", 1, *output, std::nullopt)), "type"), "ack");
}

TEST_F(RoomsTest, AServiceProposalReachesTheGroupAndCountsAsPending) {
  ServiceConnection alice_socket = connect(alice);
  skip_presence({&alice_socket});
  room::Room alice_room = found(alice_socket);
  // Registered after the group was founded, so Bob is a member of the room while this device is
  // not yet in its group.
  ClientDevice bob_laptop = register_device(service(), "bob");
  room::KeyPackages laptop_packages = room::KeyPackages::create();
  stock_key_packages(service(), bob_laptop, laptop_packages, 1, now());

  // Carol is not a member of r1 and has no package in stock either, so no proposal is made for
  // her.
  EXPECT_FALSE(service().propose_add("r1", carol.id).has_value());
  const auto proposal = service().propose_add("r1", bob_laptop.id);
  ASSERT_TRUE(proposal.has_value());
  // Making the proposal already takes the laptop's only package, before a commit has added the
  // device.
  EXPECT_EQ(service().device(bob_laptop.id)->key_packages, 0u);
  EXPECT_EQ(service().room("r1")->proposals, 1u);
  const std::vector<std::string> frames = alice_socket.take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(text_at(parsed(frames[0]), "type"), "proposal");
  EXPECT_EQ(text_at(parsed(frames[0]), "proposal"), keys::to_b64url(*proposal));
  EXPECT_EQ(number_at(array_at(parsed(get(alice, "/rooms").body), "rooms").at(0), "proposals"), 1u);

  // A commit that carries it adds the device; the proposal is then spent.
  ASSERT_TRUE(alice_room.apply_proposal(*proposal).value());
  // The request has no adds of its own: the laptop comes in through the proposal applied to
  // Alice's room just above.
  room::CommitRequest request;
  request.now = now();
  auto output = alice_room.commit(request, {});
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(text_at(answer(alice_socket, commit_frame("r1", 1, *output, std::nullopt)), "type"), "ack");
  EXPECT_EQ(service().room("r1")->proposals, 0u);
  // The new device is listed after the two that were in the group before.
  EXPECT_EQ(service().room("r1")->devices, (std::vector<std::string>{alice.id, bob.id, bob_laptop.id}));
}

}  // namespace
}  // namespace corvane::devservice::testing
