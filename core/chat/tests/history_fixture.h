#pragma once

// A client whose room "room-1" holds a group with bob's device in it, bob's own copy of the room
// to commit from, and a scripted log served page by page, for the tests of history reading.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/tests/chat_fixture.h"
#include "json/write.h"
#include "keys/base64.h"
#include "mls/schedule/signing_key.h"
#include "room/key_packages.h"
#include "room/record.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

namespace corvane::chat::testing {

// The tests' day 0 as the service writes times.
inline constexpr std::string_view kNowText = "2026-01-01T00:00:00.000Z";

struct HistoryWorld : ChatFixture {
  std::shared_ptr<ChatClient> client;
  std::shared_ptr<LockedEngine> room;
  OtherDevice bob{"dev-2", "bob", seed_of(0x43), seed_of(0x53)};
  room::Device bob_device = room::testing::make_device("bob", "dev-2", 0x43);
  room::KeyPackages bob_packages = room::KeyPackages::create();
  std::optional<room::Room> bob_room;
  std::uint64_t epoch = 0;

  // Opens the client and founds the room with bob's device; bob joins from the Welcome.
  void build() {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    serve_device(bob);
    room = run(client->room("room-1")).value();
    const crypto::Bytes package =
        *bob_packages.generate(bob_device, groupbase::Suite::PostQuantum, static_cast<std::uint64_t>(kNow / 1000));
    auto founding = run(room->engine.start_group(std::nullopt, {package}, {}, kNow));
    ASSERT_TRUE(founding) << founding.error();
    ASSERT_TRUE(room->engine.adopt(*founding, kNow));
    ASSERT_TRUE(founding->parts.welcome);
    auto tree = room->engine.core().ratchet_tree();
    ASSERT_TRUE(tree);
    auto joined =
        room::Room::join("room-1", bob_device, room::testing::authority(), room::testing::test_clock(),
                         *founding->parts.welcome, bob_packages, room::RoomEpoch{0}, kNow, crypto::ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message();
    bob_room.emplace(std::move(*joined));
    epoch = room->engine.epoch().value().value();
  }

  // Answers GET "/rooms/room-1/records?after={after}" with `body`.
  void page(std::uint64_t after, std::string body, std::uint16_t status = 200) {
    service.routes["GET /rooms/room-1/records?after=" + std::to_string(after)] = [body = std::move(body),
                                                                                  status](const RecordedRequest&) {
      return HttpAnswer{status, body};
    };
  }

  // A page body: the records' JSON texts, then "nextSeq" and "oldestSeq" (null when absent).
  static std::string page_body(const std::vector<std::string>& records,
                               std::optional<std::uint64_t> next = std::nullopt,
                               std::optional<std::uint64_t> oldest = std::nullopt) {
    std::string out = R"({"records":[)";
    for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
    const auto number = [](std::optional<std::uint64_t> n) { return n ? std::to_string(*n) : std::string("null"); };
    return out + R"(],"nextSeq":)" + number(next) + R"(,"oldestSeq":)" + number(oldest) + "}";
  }

  // A message of bob's in the current epoch, sealed with the room's epoch key.
  [[nodiscard]] std::string message(std::uint64_t seq, const std::string& payload) const {
    const std::string msg_id = "msg-" + std::to_string(seq);
    const room::RecordContext context{"room-1", bob.id, msg_id, epoch};
    const auto sealed = room::encrypt_record(room->engine.epoch_key(epoch)->view(), mls::SigningKey(bob.seed.view()),
                                             context, crypto::as_bytes(payload));
    return json::to_json(LoggedRecord{seq, "message", epoch, bob.id, bob.user, msg_id, keys::to_b64url(*sealed),
                                      std::string(kNowText), std::nullopt});
  }

  // A record no key of this device opens.
  [[nodiscard]] std::string unreadable(std::uint64_t seq) const {
    return json::to_json(LoggedRecord{seq, "message", epoch, bob.id, bob.user, "msg-x", "AAAAAAAAAAAAAAAA",
                                      std::string(kNowText), std::nullopt});
  }

  // A commit record: `data` (base64url) made in `made_in`, logged at `at`.
  [[nodiscard]] static std::string commit(std::uint64_t seq, std::uint64_t made_in, std::string data,
                                          std::vector<std::string> key_records,
                                          std::string at = std::string(kNowText)) {
    return json::to_json(LoggedRecord{seq, "commit", made_in, "dev-2", "bob", std::nullopt, std::move(data),
                                      std::move(at), std::move(key_records)});
  }

  // Bob's commit adding `adds` at `at_ms`, as (data, key records).
  std::pair<std::string, std::vector<std::string>> bob_commit(std::vector<crypto::Bytes> adds, std::int64_t at_ms) {
    auto output = bob_room->commit(room::CommitRequest{std::move(adds), {}, false, at_ms, {}}, {});
    EXPECT_TRUE(output) << output.error().message();
    if (!output) return {};
    std::vector<std::string> records;
    for (const auto& record : output->key_records) records.push_back(keys::to_b64url(record));
    return {keys::to_b64url(output->commit), std::move(records)};
  }

  Result<FetchedRecords> fetch(std::uint64_t after) { return run(client->fetch_records(room, after)); }
  [[nodiscard]] std::uint64_t current_epoch() const { return room->engine.epoch().value().value(); }
};

}  // namespace corvane::chat::testing
