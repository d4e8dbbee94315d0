// The socket opening against the service: the status, the device links waiting, the room list and
// the cursors of the "hello", the service's answer to it, and the account refresh after it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/room_list_json.h"
#include "chat/store_access.h"
#include "devservice/tests/chat_e2e_fixture.h"
#include "json/write.h"

namespace corvane::devservice::testing {
namespace {

using chat::ClientEvent;

class ChatOnOpenE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    ASSERT_TRUE(service().add_room({"r2", {"alice", "bob"}, "from-join"}));
    alice = &device("alice");
    ASSERT_TRUE(found(*alice, "r1", {}));
    // Alice's socket goes down; each test opens a new one.
    alice->link->close();
    alice->events->take();
  }

  chat::Result<std::optional<std::string>> open(bool records) {
    auto socket = alice->link->open(drive(alice->client->connect_query()));
    EXPECT_TRUE(socket.has_value());
    auto opened = start(alice->client->on_open(*socket, records));
    EXPECT_TRUE(opened.ready());
    return std::move(opened.take().value());
  }

  // The "cursors" of the last hello Alice sent.
  json::Value hello_cursors() {
    std::optional<json::Value> cursors;
    for (const std::string& text : service().frames_from(*alice->link->id())) {
      auto frame = json::parse_json_value(text);
      const json::Value* type = frame ? frame->find("type") : nullptr;
      if (!type || *type != json::Value("hello")) continue;
      const json::Value* protocol = frame->find("protocol");
      EXPECT_TRUE(protocol && *protocol == json::Value(2));
      if (const json::Value* named = frame->find("cursors")) cursors = *named;
    }
    EXPECT_TRUE(cursors.has_value()) << "no hello";
    return cursors.value_or(json::Value());
  }

  std::size_t account_refreshes() { return service().count("GET", "/account?device=" + alice->id()); }

  ChatDevice* alice = nullptr;
};

// A room of the list as the service writes it, with "proposals" left out when absent.
std::string listed(const std::string& id, std::uint64_t epoch, std::uint64_t last_seq,
                   std::optional<std::string> proposals) {
  std::string room = R"({"roomId":")" + id +
                     R"(","orgId":"org-1","type":"group","historyMode":"full","state":"active",)"
                     R"("linkedRef":null,"role":"member","epoch":)" +
                     std::to_string(epoch) + R"(,"lastSeq":)" + std::to_string(last_seq) + R"(,"readSeq":null)";
  if (proposals) room += R"(,"proposals":)" + *proposals;
  return room + "}";
}

TEST_F(ChatOnOpenE2e, WithoutRecordsOnlyTheRoomsThatNeedAttentionAreNamed) {
  // Alice holds r1's group at epoch 1 and has no group of r2.
  const std::string rooms = "[" + listed("r1", 1, 11, std::nullopt) + "," +  // proposals unknown
                            listed("r1b", 1, 12, "0") + "," +                // no engine group
                            listed("r1c", 1, 13, "null") + "," +             // proposals unknown
                            listed("r2", 0, 14, "0") + "]";                  // no group
  service().fail_next("/rooms", 200, R"({"rooms":)" + rooms + "}");
  ASSERT_TRUE(open(false).has_value());
  EXPECT_EQ(hello_cursors(), json::Value(json::Value::Object{{"r1", 11}, {"r1b", 12}, {"r1c", 13}, {"r2", 14}}));

  const struct {
    const char* name;
    std::string room;
    bool named;
  } rows[] = {
      {"in step, no proposals", listed("r1", 1, 21, "0"), false},
      {"behind the listed epoch", listed("r1", 2, 22, "0"), true},
      {"ahead of the listed epoch", listed("r1", 0, 23, "0"), false},
      {"proposals waiting", listed("r1", 1, 24, "2"), true},
      {"an id the engine refuses", listed("a/b", 0, 25, "0"), true},
  };
  for (const auto& row : rows) {
    alice->link->close();
    service().fail_next("/rooms", 200, R"({"rooms":[)" + row.room + "]}");
    ASSERT_TRUE(open(false).has_value()) << row.name;
    const json::Value cursors = hello_cursors();
    const json::Value::Object* named = cursors.as_object();
    ASSERT_NE(named, nullptr) << row.name;
    EXPECT_EQ(named->size(), row.named ? 1u : 0u) << row.name;
  }
}

TEST_F(ChatOnOpenE2e, WithRecordsEveryRoomIsNamedWithItsStoredCursor) {
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "room:r1:cursor", 7).has_value());
  ASSERT_TRUE(alice->store->put("room:r2:cursor", crypto::SecretBytes(crypto::as_bytes("seven"))).has_value());
  const auto list = open(true);
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(hello_cursors(), json::Value(json::Value::Object{{"r1", 7}, {"r2", 0}}));
  // The room list comes back as the application reads it.
  auto rooms = drive(alice->client->list_rooms());
  ASSERT_TRUE(rooms.has_value());
  EXPECT_EQ(*list, std::optional<std::string>(chat::room_summaries_json(*rooms)));
}

TEST_F(ChatOnOpenE2e, TheServiceSendsEachRoomsLogAfterItsCursor) {
  // r1's log holds its founding commit (seq 1).
  ASSERT_TRUE(open(true).has_value());
  settle();
  const std::vector<chat::RoomFrame> replayed = alice->client->queued("r1");
  ASSERT_EQ(replayed.size(), 1u);
  const auto* commit = std::get_if<chat::CommitFrame>(&replayed[0]);
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ(commit->seq, std::optional<std::uint64_t>(1));
  EXPECT_EQ(commit->sender, std::optional<std::string>(alice->id()));

  ASSERT_TRUE(chat::stored::write_number(*alice->store, "room:r1:cursor", 1).has_value());
  alice->link->close();
  const std::size_t before = alice->client->queued("r1").size();
  ASSERT_TRUE(open(true).has_value());
  settle();
  EXPECT_EQ(alice->client->queued("r1").size(), before);
}

// A room list that cannot be read still names the rooms this device read before, each from the
// furthest point it read (its frames' cursor or its history cache's mark): what was written in them
// while the socket was down comes with the socket, not once the list can be read.
TEST_F(ChatOnOpenE2e, AFailedRoomListNamesTheRoomsReadBeforeFromWhereTheyWereRead) {
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "room:r1:cursor", 0).has_value());
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "room:r2:cursor", 5).has_value());
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "cache:r2:upto", 9).has_value());
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "cache:r3:upto", 4).has_value());
  // Ids that may not go into a request, and a mark that does not read, name nothing.
  ASSERT_TRUE(chat::stored::write_number(*alice->store, "room:r 4:cursor", 2).has_value());
  ASSERT_TRUE(alice->store->put("room:r5:cursor", crypto::SecretBytes(crypto::as_bytes("five"))).has_value());
  for (const bool records : {false, true}) {
    SCOPED_TRACE(records);
    alice->link->close();
    service().fail_next("/rooms", 500);
    EXPECT_EQ(open(records), chat::Result<std::optional<std::string>>(std::nullopt));
    EXPECT_EQ(hello_cursors(), json::Value(json::Value::Object{{"r1", 0}, {"r2", 9}, {"r3", 4}, {"r5", 0}}));
    EXPECT_TRUE(alice->client->connected());
  }
  // r1's log holds its founding commit (seq 1), which came with the socket.
  settle();
  EXPECT_FALSE(alice->client->queued("r1").empty());
}

TEST_F(ChatOnOpenE2e, ARefusedHelloFailsTheOpenWithTheSocketStillInstalled) {
  service().refuse_next_frame("hello", "bad-frame", "not now");
  EXPECT_EQ(open(false),
            chat::Result<std::optional<std::string>>(std::unexpected(chat::Error::refused("code:bad-frame not now"))));
  EXPECT_TRUE(alice->client->connected());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Status{true}}});
}

TEST_F(ChatOnOpenE2e, TheStatusAndTheWaitingDeviceLinksAreShownFirst) {
  const json::Value request(json::Value::Object{{"device", "dev-new"}, {"type", "link-request"}});
  service().add_link_request("alice", request);
  service().add_link_request("alice", json::Value(json::Value::Object{{"type", "link-result"}}));
  service().add_link_request("alice", json::Value("link-request"));
  service().add_link_request("bob", json::Value(json::Value::Object{{"type", "link-request"}}));
  ASSERT_TRUE(open(false).has_value());
  EXPECT_EQ(alice->events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Status{true}},
                                                             ClientEvent{ClientEvent::Frame{request}}}));

  // A list that cannot be had is passed over.
  const struct {
    std::uint16_t status;
    const char* body;
  } unusable[] = {{503, R"({"requests":[{"type":"link-request"}]})"}, {200, "not json"}, {200, R"({"requests":{}})"}};
  for (const auto& answer : unusable) {
    alice->link->close();
    alice->events->take();
    service().fail_next("/link-sessions", answer.status, answer.body);
    ASSERT_TRUE(open(false).has_value()) << answer.body;
    EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Status{true}}}) << answer.body;
  }
}

TEST_F(ChatOnOpenE2e, TheAccountIsRefreshedOnlyWhenItsLastRefreshIsFiveMinutesOld) {
  const std::size_t opened = account_refreshes();
  ASSERT_TRUE(open(false).has_value());
  EXPECT_EQ(account_refreshes(), opened);

  alice->link->close();
  test.clock().advance_clock(299'999);
  ASSERT_TRUE(open(false).has_value());
  EXPECT_EQ(account_refreshes(), opened);

  alice->link->close();
  test.clock().advance_clock(1);
  ASSERT_TRUE(open(false).has_value());
  EXPECT_EQ(account_refreshes(), opened + 1);
}

}  // namespace
}  // namespace corvane::devservice::testing
