// Opening logged records: who is trusted (certificates, stored signers, the link cut-off,
// assistants), what an untrusted record still shows, and what a trusted one may change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "keys/base64.h"
#include "mls/schedule/signing_key.h"
#include "room/record.h"

namespace corvane::chat {
namespace {
using testing::kHello;

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::OtherDevice;
using testing::RecordedRequest;

// Opens logged records written by another device and checks what the client makes of them.
// RecordWorld opens a client, founds a group in "room-1" and seals records under that group's
// epoch key; a test then decides what the service answers or what the room already knows about the
// sender, opens a record, and looks at the payload, the user, the requests sent and the signer the
// room now holds. An untrusted or uncheckable sender gives a message without a payload, not a
// failed call. kLate lies after the cut-off of 2026-11-03, so a sender needs a link then unless it
// is an assistant.
constexpr std::string_view kLate = "2026-12-01T00:00:00.000Z";

// A client whose room "room-1" holds a group, and other devices that write records in it.
struct RecordWorld : ChatFixture {
  std::shared_ptr<ChatClient> client;
  std::shared_ptr<LockedEngine> room;
  // Read once at the end of SetUp and used by record() for both the key and the context, so a test
  // that moves the group to another epoch has to read it again.
  std::uint64_t epoch = 0;
  // The first seed makes the signing key: record() signs with it, and a device with another first
  // seed is certified for another key.
  OtherDevice bob{"dev-2", "bob", testing::seed_of(0x43), testing::seed_of(0x53)};

  // The device is stored before the client opens, so the opening loads it instead of registering
  // one. A plain struct with its own SetUp lets a table test build one world per row.
  void SetUp() {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    room = run(client->room("room-1")).value();
    auto founding = run(room->engine.start_group(std::nullopt, {}, {}, testing::kNow));
    ASSERT_TRUE(founding) << founding.error();
    // The founded group counts only once it is adopted; the epoch read below and the epoch key
    // used by record() depend on that.
    ASSERT_TRUE(room->engine.adopt(*founding, testing::kNow));
    epoch = room->engine.epoch().value().value();
  }

  // A record of `device` in the current epoch, logged at `at` under `record_user`.
  LoggedRecord record(const OtherDevice& device, const std::string& payload, std::string at,
                      std::string record_user = "who-the-log-says", std::uint64_t seq = 5) {
    const std::string msg_id = "msg-" + std::to_string(seq);
    // The seal covers the room, the device, the message id and the epoch. The time and the user
    // are not part of this context: they are the log's word alone, which is why a test can vary
    // them without breaking the record.
    const room::RecordContext context{"room-1", device.id, msg_id, epoch};
    const auto sealed = room::encrypt_record(room->engine.epoch_key(epoch)->view(), mls::SigningKey(device.seed.view()),
                                             context, crypto::as_bytes(payload));
    // The default user matches no device here, so a result tells whether its user came from the
    // log or from a certificate or stored signer.
    return LoggedRecord{
        seq,           "record",    epoch, device.id, std::move(record_user), msg_id, keys::to_b64url(*sealed),
        std::move(at), std::nullopt};
  }

  Result<DecryptedMessage> open(LoggedRecord logged) { return run(client->open_record(room, std::move(logged))); }
};

class OpenRecord : public RecordWorld, public ::testing::Test {
 protected:
  // gtest calls the SetUp of ::testing::Test; without this override the tests would start with no
  // client and no room.
  void SetUp() override { RecordWorld::SetUp(); }
};

// Times are compared as text: "2026-11-03" is a prefix of the cut-off and so sorts before it,
// while the cut-off itself already needs a link. The last two rows show that the kind "bot" alone
// does not make an assistant, since the user "bot" is still asked for a link.
TEST(OpenRecordTrust, DependsOnTheTimeTheLinkAndTheUser) {
  const struct {
    const char* name;
    std::string user;
    std::string kind;
    bool link_route;        // the service shows a link of the device
    std::string link_user;  // the user that link names
    std::string at;
    bool readable;
    std::size_t link_requests;
  } cases[] = {
      {"unlinkable, a millisecond before the cut-off", "bob", "user", false, "", "2026-11-02T23:59:59.999Z", true, 0},
      {"unlinkable, at the cut-off", "bob", "user", false, "", "2026-11-03T00:00:00.000Z", false, 1},
      {"a prefix of the cut-off counts as earlier", "bob", "user", false, "", "2026-11-03", true, 0},
      {"linked, after the cut-off", "bob", "user", true, "bob", std::string(kLate), true, 1},
      {"a link of another user", "bob", "user", true, "carol", std::string(kLate), false, 1},
      {"an assistant needs no link", "bot:helper", "bot", false, "", std::string(kLate), true, 0},
      {"three bytes are no assistant", "bot", "bot", false, "", std::string(kLate), false, 1},
  };
  for (const auto& row : cases) {
    // A new world for each row: signers and links are remembered, and a shared client would spoil
    // the request counts.
    RecordWorld world;
    world.SetUp();
    OtherDevice device{"dev-2", row.user, testing::seed_of(0x43), testing::seed_of(0x53)};
    world.serve_device(device, row.kind, false);
    if (row.link_route) {
      const std::string answer = device.link_answer(row.link_user);
      world.service.routes["GET /devices/dev-2/link"] = [answer](const RecordedRequest&) {
        return HttpAnswer{200, answer};
      };
    } else {
      // A 404 means the device has no link; the request is still counted.
      world.service.routes["GET /devices/dev-2/link"] = [](const RecordedRequest&) { return HttpAnswer{404, "{}"}; };
    }
    auto opened = world.open(world.record(device, kHello, row.at));
    ASSERT_TRUE(opened) << row.name << ": " << opened.error();
    EXPECT_EQ(opened->payload.has_value(), row.readable) << row.name;
    // A trusted sender gets the user of its certificate, an untrusted one keeps the name in the
    // log.
    EXPECT_EQ(opened->user, row.readable ? row.user : "who-the-log-says") << row.name;
    EXPECT_EQ(world.count("GET /devices/dev-2/link"), row.link_requests) << row.name;
  }
}

TEST_F(OpenRecord, AnUntrustedRecordStillShowsWhatTheLogSays) {
  // No certificate can be had: after the cut-off the sender is not trusted.
  auto opened = open(record(bob, kHello, std::string(kLate), "bob-says-the-log", 17));
  ASSERT_TRUE(opened) << opened.error();
  const DecryptedMessage expected{"room-1",           17,          epoch, "dev-2", "bob-says-the-log", "msg-17",
                                  std::string(kLate), std::nullopt};
  EXPECT_EQ(*opened, expected);
  // Before the cut-off it is trusted, but there is no key to check it with.
  auto early = open(record(bob, kHello, "2026-10-01T00:00:00.000Z"));
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->payload);
  // Trust by date alone teaches the room nothing: no signer is stored without a key.
  EXPECT_EQ(room->engine.signer_key("dev-2"), std::nullopt);
}

TEST_F(OpenRecord, ALinkedDevicesNextRecordsAskNothing) {
  serve_device(bob);
  // The record names the user "x", yet the result says "bob": once trusted, the certificate's user
  // replaces the log's.
  auto first = open(record(bob, kHello, std::string(kLate), "x", 1));
  ASSERT_TRUE(first && first->payload);
  EXPECT_EQ(first->user, "bob");
  EXPECT_EQ(*first->payload, *json::parse_json_value(kHello));
  // The room learned the signer; the link is remembered for the client's life.
  EXPECT_EQ(room->engine.signer_key("dev-2"), bob.signature_key_bytes());
  EXPECT_EQ(room->engine.signer_user("dev-2"), "bob");

  // Counted after the first record, so the second must find certificate and link without a single
  // new request.
  const std::size_t before = fake().requests().size();
  auto second = open(record(bob, kHello, std::string(kLate), "x", 2));
  ASSERT_TRUE(second && second->payload);
  EXPECT_EQ(fake().requests().size(), before);
}

TEST_F(OpenRecord, AStoredKeyWithoutAUserTakesTheUserFromTheCertificate) {
  serve_device(bob);
  // The room has the key but not the user, so one certificate request is still needed to fill the
  // gap. The early time keeps the link out of the matter.
  ASSERT_TRUE(room->engine.learn_signer("dev-2", bob.signature_key_bytes(), std::nullopt));
  auto opened = open(record(bob, kHello, "2026-10-01T00:00:00.000Z"));
  ASSERT_TRUE(opened && opened->payload);
  EXPECT_EQ(opened->user, "bob");
  EXPECT_EQ(count("GET /devices/dev-2/certificate"), 1u);
  EXPECT_EQ(room->engine.signer_user("dev-2"), "bob");
  EXPECT_EQ(room->engine.signer_key("dev-2"), bob.signature_key_bytes());
}

TEST_F(OpenRecord, AStoredKeyStaysInUseAndTheCertificatesValuesAreWrittenBack) {
  // The certificate the service shows now certifies another key than the one the room holds.
  const OtherDevice renewed{"dev-2", "bob", testing::seed_of(0x63), testing::seed_of(0x53)};
  serve_device(renewed);
  ASSERT_TRUE(room->engine.learn_signer("dev-2", bob.signature_key_bytes(), std::nullopt));
  auto opened = open(record(bob, kHello, "2026-10-01T00:00:00.000Z"));
  ASSERT_TRUE(opened && opened->payload);
  // The record was signed with the 0x43 key and checked against it, yet afterwards the room holds
  // the 0x63 key. Opening therefore uses the key read before the write, and the write replaces the
  // key as well as the missing user.
  EXPECT_EQ(room->engine.signer_key("dev-2"), renewed.signature_key_bytes());
  EXPECT_EQ(room->engine.signer_user("dev-2"), "bob");
}

TEST_F(OpenRecord, AKnownSignerNeedsNoCertificate) {
  // No certificate is served here. The stored user has the form of an assistant, so even a record
  // after the cut-off needs no link, and that stored user is the one shown.
  ASSERT_TRUE(room->engine.learn_signer("dev-2", bob.signature_key_bytes(), std::string("bot:helper")));
  auto opened = open(record(bob, kHello, std::string(kLate)));
  ASSERT_TRUE(opened && opened->payload);
  EXPECT_EQ(opened->user, "bot:helper");
  EXPECT_EQ(count("GET /devices/dev-2/certificate"), 0u);
}

TEST_F(OpenRecord, ASenderThatCannotGoIntoAPathIsNotAskedFor) {
  const std::size_t before = fake().requests().size();
  // A slash in the id would change the request path. Both sides of the cut-off are tried, and
  // neither may send anything.
  OtherDevice odd{"dev/2", "bob", testing::seed_of(0x43), testing::seed_of(0x53)};
  for (const std::string& at : {std::string(kLate), std::string("2026-10-01T00:00:00.000Z")}) {
    auto opened = open(record(odd, kHello, at));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->payload);
  }
  EXPECT_EQ(fake().requests().size(), before);
}

TEST_F(OpenRecord, OnlyATrustedRoomStateSetsAnAuthenticatedHistoryMode) {
  serve_device(bob);
  OtherDevice stranger{"dev-5", "eve", testing::seed_of(0x45), testing::seed_of(0x55)};
  // The rows share one room, so a row that set the flag by mistake would also fail the rows after
  // it. The number 3 costs the record its payload, while a missing mode leaves it readable and
  // merely changes nothing.
  const struct {
    const char* name;
    const OtherDevice* sender;
    std::string payload;
    bool readable;
  } cases[] = {
      {"untrusted", &stranger, R"({"kind":"room-state","historyMode":"full"})", false},
      {"not a text", &bob, R"({"kind":"room-state","historyMode":3})", false},
      {"no mode", &bob, R"({"kind":"room-state","name":"Ops"})", true},
      {"not JSON", &bob, "{", false},
  };
  for (const auto& row : cases) {
    auto opened = open(record(*row.sender, row.payload, std::string(kLate)));
    ASSERT_TRUE(opened) << row.name;
    EXPECT_EQ(opened->payload.has_value(), row.readable) << row.name;
    // The second part of the pair says whether the mode came from a trusted record.
    EXPECT_EQ(room->engine.history_mode().second, false) << row.name;
  }
  auto set = open(record(bob, R"({"kind":"room-state","historyMode":"full"})", std::string(kLate)));
  ASSERT_TRUE(set && set->payload);
  EXPECT_EQ(room->engine.history_mode(), std::pair(std::string("full"), true));
}

TEST_F(OpenRecord, AFailedSignerWriteFailsTheCall) {
  serve_device(bob);
  // Switched on after SetUp has stored the device, so the first write to fail belongs to opening
  // the record. The store's error then wins over a record that could have been read.
  store->fail_writes(account::AccountError::storage("disk full"));
  auto opened = open(record(bob, kHello, std::string(kLate)));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), account::AccountError::storage("disk full").message());
}

}  // namespace
}  // namespace corvane::chat
