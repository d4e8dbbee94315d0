// Catching a room up when room keys arrive: a recent reading that shows an unreadable message,
// reading again from below the oldest unreadable cached message, the whole log read again when
// nothing is cached, a fill that fails, and the catch-up a "fetch-more" frame asks for.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "chat/history.h"
#include "chat/store_access.h"
#include "chat/tests/history_fixture.h"
#include "crypto/random.h"
#include "keys/membership_key.h"
#include "room/envelope.h"

namespace corvane::chat {
namespace {
using testing::kHello;
using testing::kMinute;

using testing::HistoryWorld;
using testing::HttpAnswer;
using testing::RecordedRequest;

// HistoryWorld whose person holds a membership key, so that envelopes are asked for, and whose
// service answers the envelope list as the test sets it (empty until then).
struct KeyedWorld : HistoryWorld {
  keys::MembershipSecret secret;

  void build_keyed() {
    build();
    secret = keys::new_membership_key(1, false).value();
    ASSERT_TRUE(client->account().keep_membership(secret).has_value());
    envelopes_bring({});
  }

  // GET "/rooms/room-1/envelopes" answers fresh room keys of `generations` sealed to this person.
  void envelopes_bring(const std::vector<std::uint64_t>& generations) {
    std::string list;
    for (const std::uint64_t generation : generations) {
      const crypto::SecretBytes room_key = crypto::random_bytes(32);
      const room::EnvelopeContext context{"room-1", "alice", generation, 1};
      const crypto::Bytes sealed = room::seal_envelope(secret.public_key, context, room_key.view()).value();
      list += (list.empty() ? "" : ",") + std::string(R"({"user":"alice","version":1,"generation":)") +
              std::to_string(generation) + R"(,"sealed":")" + keys::to_b64url(sealed) + R"("})";
    }
    const std::string body = R"({"envelopes":[)" + list + "]}";
    service.routes["GET /rooms/room-1/envelopes"] = [body](const RecordedRequest&) { return HttpAnswer{200, body}; };
  }

  // The n-th request for the records after `after` gets bodies[n]; the last body from then on.
  void pages(std::uint64_t after, std::vector<std::string> bodies) {
    auto served = std::make_shared<std::size_t>(0);
    service.routes["GET /rooms/room-1/records?after=" + std::to_string(after)] = [bodies = std::move(bodies),
                                                                                  served](const RecordedRequest&) {
      const std::size_t index = std::min(*served, bodies.size() - 1);
      ++*served;
      return HttpAnswer{200, bodies[index]};
    };
  }

  std::size_t reads_from(std::uint64_t after) {
    return count("GET /rooms/room-1/records?after=" + std::to_string(after));
  }
  std::size_t envelope_opens() { return count("GET /rooms/room-1/envelopes"); }
  std::size_t envelope_fills() { return count("GET /rooms/room-1/envelopes/missing"); }

  // A cached copy of a message of room-1.
  static DecryptedMessage cached(std::uint64_t seq, bool readable) {
    std::optional<json::Value> payload;
    if (readable) payload = json::Value(json::Value::Object{{"kind", "message"}});
    return {"room-1",          seq, 1, "dev-2", "bob", "c-" + std::to_string(seq), std::string(testing::kNowText),
            std::move(payload)};
  }

  std::optional<std::uint64_t> tried_mark() { return stored::read_number(*store, history_cache::tried_key("room-1")); }
};

std::vector<bool> readable(const std::vector<DecryptedMessage>& messages) {
  std::vector<bool> out;
  for (const DecryptedMessage& message : messages) out.push_back(message.payload.has_value());
  return out;
}

// New keys open an unreadable message only with the material of the commit that began its epoch,
// which may lie before the point read from: the second reading is of the log from its start.
TEST(CatchUpRecent, AnUnreadableMessageOpensEnvelopesAndOnlyNewKeysReadTheLogAgainFromItsStart) {
  const struct {
    const char* name;
    bool first_has_unreadable;             // the first reading shows message 7 unreadable
    std::vector<std::uint64_t> envelopes;  // generations the envelopes bring
    std::size_t from_start;                // readings of the whole log in the second catch-up
    std::size_t opens;                     // of the envelopes in the second catch-up
    std::vector<bool> kept;                // readable messages 6 and 7 as returned and cached
  } cases[] = {
      {"everything readable: no envelope work", false, {9}, 0, 0, {true, true}},
      {"unreadable, no new key: the first reading stays", true, {}, 0, 1, {true, false}},
      {"unreadable, a new key: the reading from the start stays", true, {9}, 1, 1, {true, true}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    KeyedWorld world;
    world.build_keyed();
    world.page(5, HistoryWorld::page_body({}));
    ASSERT_TRUE(world.run(world.client->catch_up_room(world.room, 5)));
    const std::size_t opens = world.envelope_opens();
    const std::size_t fills = world.envelope_fills();

    world.envelopes_bring(row.envelopes);
    const std::string seventh = row.first_has_unreadable ? world.unreadable(7) : world.message(7, kHello);
    world.page(5, HistoryWorld::page_body({world.message(6, kHello), seventh}));
    world.page(0, HistoryWorld::page_body({world.message(6, kHello), world.message(7, kHello)}));
    world.fake().set_now_ms(testing::kNow + 4 * kMinute);
    auto caught = world.run(world.client->catch_up_room(world.room, 5));
    ASSERT_TRUE(caught) << caught.error();

    EXPECT_EQ(world.reads_from(5), 2u);
    EXPECT_EQ(world.reads_from(0), row.from_start);
    EXPECT_EQ(world.envelope_opens() - opens, row.opens);
    EXPECT_EQ(world.envelope_fills(), fills) << "a recent catch-up fills nothing";
    EXPECT_EQ(readable(*caught), row.kept);
    auto history = world.run(world.client->cached_history("room-1"));
    ASSERT_TRUE(history) << history.error();
    EXPECT_EQ(readable(history->messages), row.kept);
  }
}

// A record of `epoch` that no key of this device opens.
std::string unreadable_in(std::uint64_t seq, std::uint64_t epoch) {
  return json::to_json(LoggedRecord{seq, "message", epoch, "dev-2", "bob", "msg-" + std::to_string(seq),
                                    "AAAAAAAAAAAAAAAA", std::string(testing::kNowText), std::nullopt});
}

// Room keys a person lacks arrive when a member who holds them next fills envelopes, which no frame
// announces: a message that stays unreadable opens the envelopes at once, then again each time the
// room is called back as the catch-up asked, a few times with doubling delays; lines that nobody
// can read, sent again and again, cost no more than that. A world whose keys were worked on four
// minutes ago, so that each catch-up from 5 is a recent one.
struct CallBackWorld : KeyedWorld {
  std::size_t opens = 0;

  void build_recent() {
    build_keyed();
    page(5, HistoryWorld::page_body({}));
    ASSERT_TRUE(run(client->catch_up_room(room, 5)));
    fake().set_now_ms(testing::kNow + 4 * kMinute);
    events->take();
    opens = envelope_opens();
  }

  // A catch-up from 5, the log then ending with `records`.
  Result<std::vector<DecryptedMessage>> catch_up(const std::vector<std::string>& records) {
    page(5, HistoryWorld::page_body(records));
    return run(client->catch_up_room(room, 5));
  }
  // The application calls back, as a Recheck asks it to.
  void call_back() { ASSERT_TRUE(run(client->recheck("room-1"))); }
  std::size_t opens_since() { return envelope_opens() - opens; }
  // The delays of the Recheck events sent since the last call.
  std::vector<std::uint64_t> recheck_delays() {
    std::vector<std::uint64_t> delays;
    for (const ClientEvent& event : events->take()) {
      if (const auto* recheck = std::get_if<ClientEvent::Recheck>(&event.value)) delays.push_back(recheck->after_ms);
    }
    return delays;
  }
};

TEST(CatchUpCallBack, ALineOfAnUnknownEpochReadAgainAndAgainOpensTheEnvelopesAFewTimesOnly) {
  const struct {
    const char* name;
    bool called_back;  // the application calls back after each catch-up that asked it to
    std::size_t opens;
    std::vector<std::uint64_t> delays;
  } cases[] = {
      {"never called back: the first reading opens, one call back is asked for", false, 1, {1'000}},
      {"called back each time: seven openings, the delays doubling", true, 7,
       {1'000, 2'000, 4'000, 8'000, 16'000, 32'000}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    CallBackWorld world;
    ASSERT_NO_FATAL_FAILURE(world.build_recent());
    const std::vector<std::string> log = {world.message(6, kHello), unreadable_in(7, 99)};
    std::vector<std::uint64_t> delays;
    for (int reading = 0; reading < 20; ++reading) {
      ASSERT_TRUE(world.catch_up(log));
      const std::vector<std::uint64_t> asked = world.recheck_delays();
      delays.insert(delays.end(), asked.begin(), asked.end());
      // Before the call back, another reading neither opens nor asks again.
      const std::size_t opened = world.opens_since();
      ASSERT_TRUE(world.catch_up(log));
      EXPECT_EQ(world.opens_since(), opened);
      EXPECT_TRUE(world.recheck_delays().empty());
      if (row.called_back && !asked.empty()) {
        ASSERT_NO_FATAL_FAILURE(world.call_back());
      }
      world.events->take();
    }
    EXPECT_EQ(world.opens_since(), row.opens);
    EXPECT_EQ(delays, row.delays);
    EXPECT_EQ(world.reads_from(0), 0u) << "no new key, no reading from the start";
  }
}

TEST(CatchUpCallBack, LinesOfEverNewEpochsOpenTheEnvelopesForSixteenEpochsOnly) {
  CallBackWorld world;
  ASSERT_NO_FATAL_FAILURE(world.build_recent());
  std::vector<std::uint64_t> delays;
  for (std::uint64_t epoch = 100; epoch < 140; ++epoch) {
    ASSERT_TRUE(world.catch_up({unreadable_in(6, epoch)}));
    const std::vector<std::uint64_t> asked = world.recheck_delays();
    delays.insert(delays.end(), asked.begin(), asked.end());
  }
  EXPECT_EQ(world.opens_since(), 16u);
  EXPECT_EQ(delays, std::vector<std::uint64_t>{1'000}) << "one call back asked for at a time";
}

TEST(CatchUpCallBack, KeysThatArriveAfterTheLineOpenItAtTheCallBackAndNoMoreIsAsked) {
  CallBackWorld world;
  ASSERT_NO_FATAL_FAILURE(world.build_recent());
  world.page(0, HistoryWorld::page_body({world.message(6, kHello), world.message(7, kHello)}));
  const std::vector<std::string> log = {world.message(6, kHello), world.unreadable(7)};
  ASSERT_TRUE(world.catch_up(log));
  EXPECT_EQ(world.opens_since(), 1u);
  EXPECT_EQ(world.recheck_delays(), std::vector<std::uint64_t>{1'000});

  // A member fills envelopes meanwhile; until the call back, nothing opens them.
  world.envelopes_bring({9});
  ASSERT_TRUE(world.catch_up(log));
  EXPECT_EQ(world.opens_since(), 1u);
  ASSERT_NO_FATAL_FAILURE(world.call_back());
  auto caught = world.catch_up(log);
  ASSERT_TRUE(caught) << caught.error();
  EXPECT_EQ(world.opens_since(), 2u);
  EXPECT_EQ(world.reads_from(0), 1u);
  EXPECT_EQ(readable(*caught), (std::vector<bool>{true, true}));
  EXPECT_TRUE(world.recheck_delays().empty()) << "nothing stays unreadable";
}

// New room keys open a message only with the key material of the commit that began its epoch,
// which lies before the message in the log: the log is read again from its start.
TEST(CatchUpRetry, NewKeysReadTheLogAgainFromItsStartWhileAMessageAboveTheTriedMarkIsUnreadable) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> unreadable;  // cached without payload, beside a readable 100
    std::vector<std::uint64_t> envelopes;
    std::vector<std::uint64_t> still_unreadable;  // of the log from its start (57, 90, 95 and 121 in it)
    std::uint64_t read_from;
    std::uint64_t mark_after;
  } cases[] = {
      {"some stay unreadable: the mark is the newest of them", {12, 57, 90, 95}, {9}, {90, 95}, 0, 95},
      {"all become readable: the mark stays", {57, 90, 95}, {9}, {}, 0, 50},
      {"no new key: read from after, the mark stays", {12, 57, 90}, {}, {}, 120, 50},
      {"nothing unreadable above the mark: read from after", {12}, {9}, {}, 120, 50},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    KeyedWorld world;
    world.build_keyed();
    std::vector<DecryptedMessage> chunk;
    for (const std::uint64_t seq : row.unreadable) chunk.push_back(KeyedWorld::cached(seq, false));
    chunk.push_back(KeyedWorld::cached(100, true));
    std::sort(chunk.begin(), chunk.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    ASSERT_TRUE(stored::write_json(*world.store, history_cache::chunk_key("room-1", 0), chunk));
    ASSERT_TRUE(stored::write_number(*world.store, history_cache::tried_key("room-1"), 50));
    world.envelopes_bring(row.envelopes);

    std::vector<std::string> log;
    for (const std::uint64_t seq : {57u, 90u, 95u}) {
      const bool stays =
          std::find(row.still_unreadable.begin(), row.still_unreadable.end(), seq) != row.still_unreadable.end();
      log.push_back(stays ? world.unreadable(seq) : world.message(seq, kHello));
    }
    log.push_back(world.message(121, kHello));
    world.page(0, HistoryWorld::page_body(log));
    world.page(120, HistoryWorld::page_body({world.message(121, kHello)}));

    auto caught = world.run(world.client->catch_up_room(world.room, 120));
    ASSERT_TRUE(caught) << caught.error();
    EXPECT_EQ(world.reads_from(0), row.read_from == 0 ? 1u : 0u);
    EXPECT_EQ(world.reads_from(120), row.read_from == 120 ? 1u : 0u);
    EXPECT_EQ(world.tried_mark(), row.mark_after);
  }
}

TEST(CatchUpUncached, NewKeysReadTheWholeLogAgainAndRunTheMembershipCheckAgain) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> envelopes;
    bool from_zero;
  } cases[] = {
      {"a new key", {9}, true},
      {"no new key", {}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    KeyedWorld world;
    world.cache_history = false;
    world.build_keyed();
    // Connected, so that the membership check asks the service; the room being in its group, each
    // check asks for the group information once.
    world.client->attach_socket(std::make_shared<testing::RecordingSocket>());
    world.page(0, HistoryWorld::page_body({world.message(1, kHello)}));
    world.page(5, HistoryWorld::page_body({}));
    ASSERT_TRUE(world.run(world.client->catch_up_room(world.room, 5)));
    ASSERT_TRUE(world.client->caught("room-1"));
    const std::size_t checks = world.count("GET /rooms/room-1/group-info");
    ASSERT_EQ(checks, 1u);

    world.envelopes_bring(row.envelopes);
    world.fake().set_now_ms(testing::kNow + 11 * kMinute);
    auto caught = world.run(world.client->catch_up_room(world.room, 5));
    ASSERT_TRUE(caught) << caught.error();
    EXPECT_EQ(world.reads_from(0), row.from_zero ? 1u : 0u);
    EXPECT_EQ(world.reads_from(5), row.from_zero ? 1u : 2u);
    EXPECT_EQ(caught->size(), row.from_zero ? 1u : 0u);
    EXPECT_EQ(world.count("GET /rooms/room-1/group-info") - checks, row.from_zero ? 1u : 0u);
    EXPECT_TRUE(world.store->list("cache:").empty()) << "nothing is cached";
  }
}

// Room keys that a join opened (before it numbers its own key) open nothing by themselves either:
// the next catch-up, however recent the last key work, reads again from the start.
TEST(CatchUpAfterJoin, KeysAJoinOpenedReadTheLogAgainFromItsStart) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> opened_by_join;
    std::size_t readings_from_start;
    std::size_t opens;  // of the envelopes in the second catch-up
  } cases[] = {
      {"a join opened a new key", {9}, 1, 1},
      {"the join found nothing new: a recent catch-up only reads", {}, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    KeyedWorld world;
    world.build_keyed();
    ASSERT_TRUE(stored::write_json(*world.store, history_cache::chunk_key("room-1", 0),
                                   std::vector<DecryptedMessage>{KeyedWorld::cached(57, false)}));
    ASSERT_TRUE(stored::write_number(*world.store, history_cache::tried_key("room-1"), 50));
    world.page(0, HistoryWorld::page_body({world.message(57, kHello), world.message(121, kHello)}));
    world.page(120, HistoryWorld::page_body({world.message(121, kHello)}));
    ASSERT_TRUE(world.run(world.client->catch_up_room(world.room, 120)));
    ASSERT_EQ(world.reads_from(0), 0u);

    world.envelopes_bring(row.opened_by_join);
    auto opened = world.run(world.client->open_envelopes(world.room));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(*opened, row.opened_by_join.size());
    const std::size_t opens = world.envelope_opens();
    world.fake().set_now_ms(testing::kNow + 4 * kMinute);
    auto caught = world.run(world.client->catch_up_room(world.room, 120));
    ASSERT_TRUE(caught) << caught.error();
    EXPECT_EQ(world.reads_from(0), row.readings_from_start);
    EXPECT_EQ(world.envelope_opens() - opens, row.opens);

    // Counted once: the catch-up after that is recent again.
    const std::size_t reads = world.reads_from(0);
    ASSERT_TRUE(world.run(world.client->catch_up_room(world.room, 120)));
    EXPECT_EQ(world.reads_from(0), reads);
  }
}

// The generations the service says someone lacks are noted as the room's, for the numbering of
// the next room key this device makes; a refused list notes nothing, an unreadable one fails.
TEST(LackedGenerations, EveryListedGenerationIsNotedAsTheRoomsHighestSeen) {
  const auto entry = [](const char* user, const char* generations) {
    return std::string(R"({"user":")") + user + R"(","version":1,"publicKey":"AAAA","generations":)" + generations + "}";
  };
  const struct {
    const char* name;
    std::uint16_t status;
    std::string body;
    bool fails;
    std::optional<std::uint64_t> seen;  // none: as before
  } cases[] = {
      {"the highest of every entry", 200, R"({"missing":[)" + entry("alice", "[2]") + "," + entry("bob", "[7,5]") + "]}",
       false, 7},
      {"nobody lacks anything", 200, R"({"missing":[]})", false, std::nullopt},
      {"a refused list", 404, R"({"missing":[)" + entry("bob", "[7]") + "]}", false, std::nullopt},
      {"an unreadable list", 200, R"({"envelopes":[]})", true, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    KeyedWorld world;
    world.build_keyed();
    world.service.routes["GET /rooms/room-1/envelopes/missing"] = [&row](const RecordedRequest&) {
      return HttpAnswer{row.status, row.body};
    };
    const std::optional<room::Generation> before = world.room->engine.room().keys().seen_generation;
    auto noted = world.run(world.client->note_lacked_generations(world.room));
    EXPECT_EQ(!noted, row.fails);
    const std::optional<room::Generation> seen = world.room->engine.room().keys().seen_generation;
    EXPECT_EQ(seen, row.seen ? std::optional<room::Generation>(room::Generation{*row.seen}) : before);
  }
}

TEST(CatchUpFill, AFailingFillStillMarksTheKeysAsWorkedOn) {
  KeyedWorld world;
  world.build_keyed();
  // An answer without "missing" fails the fill.
  world.service.routes["GET /rooms/room-1/envelopes/missing"] = [](const RecordedRequest&) {
    return HttpAnswer{200, R"({"envelopes":[]})"};
  };
  world.page(5, HistoryWorld::page_body({world.message(6, kHello)}));
  auto first = world.run(world.client->catch_up_room(world.room, 5));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 1u) << "the failed fill is dropped";
  ASSERT_EQ(world.envelope_fills(), 1u);
  const std::size_t opens = world.envelope_opens();

  world.fake().set_now_ms(testing::kNow + 4 * kMinute);
  ASSERT_TRUE(world.run(world.client->catch_up_room(world.room, 5)));
  EXPECT_EQ(world.envelope_opens(), opens);
  EXPECT_EQ(world.envelope_fills(), 1u);
}

class FetchMore : public ::testing::Test {
 protected:
  void SetUp() override {
    world.build();
    world.events->take();
    // The room's cursor as it stood when each message was told.
    world.events->watch([this](const ClientEvent& event) {
      if (const auto* told = std::get_if<ClientEvent::Message>(&event.value)) {
        told_at.emplace_back(told->message.seq, cursor().value_or(0));
      }
    });
  }
  void TearDown() override { world.events->watch(nullptr); }

  std::optional<std::uint64_t> cursor() { return stored::read_number(*world.store, "room:room-1:cursor"); }

  HistoryWorld world;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told_at;
};

TEST_F(FetchMore, EachMessageOfTheCatchUpMovesTheCursorAndIsToldOldestFirst) {
  world.page(10, HistoryWorld::page_body({world.message(11, kHello), world.unreadable(12), world.message(13, kHello)}));
  ASSERT_TRUE(world.client->receive(R"({"type":"fetch-more","room":"room-1","fromSeq":10})"));
  world.run(world.client->process());

  EXPECT_EQ(world.count("GET /rooms/room-1/records?after=10"), 1u);
  EXPECT_EQ(told_at, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{11, 11}, {12, 12}, {13, 13}}));
  std::vector<DecryptedMessage> told;
  for (ClientEvent& event : world.events->take()) {
    if (auto* message = std::get_if<ClientEvent::Message>(&event.value)) told.push_back(std::move(message->message));
  }
  EXPECT_EQ(readable(told), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(cursor(), 13u);
}

TEST_F(FetchMore, AFailedReadingIsToldAsAnErrorAndLeavesTheCursor) {
  world.page(10, "{}", 403);
  ASSERT_TRUE(world.client->receive(R"({"type":"fetch-more","room":"room-1","fromSeq":10})"));
  world.run(world.client->process());
  EXPECT_EQ(world.events->take(),
            (std::vector<ClientEvent>{ClientEvent{ClientEvent::Error{"history unavailable (403)"}}}));
  EXPECT_TRUE(told_at.empty());
  EXPECT_EQ(cursor(), std::nullopt);
}

}  // namespace
}  // namespace corvane::chat
