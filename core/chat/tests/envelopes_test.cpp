// Room keys between people: opening this person's envelopes and sealing held keys for those who
// lack them, over a scripted service and a real room engine.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "crypto/random.h"
#include "keys/membership_key.h"
#include "room/envelope.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Drives a ChatClient against canned service answers and checks two opposite flows for one room.
// open_envelopes fetches sealed room keys, opens those that this person's key pairs fit and puts
// them into the locked engine; fill_envelopes asks which generations people lack, seals held ones
// and posts them. The helpers and tests share the fixture's client, room, routes and request
// record. Order matters for a fill that should post: a membership key is kept first, then room
// keys are held, then the list of missing keys is set.
constexpr std::string_view kEnvelopes = "/rooms/room-1/envelopes";
constexpr std::string_view kMissing = "/rooms/room-1/envelopes/missing";

class Envelopes : public ChatFixture, public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests use client and room
  // without checking them for null.
  void SetUp() override {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    auto held = run(client->lock_room("room-1"));
    ASSERT_TRUE(held.has_value()) << held.error();
    // The local result goes away when SetUp returns; this shared pointer keeps the locked engine
    // alive for the test body.
    room = held->room;
  }

  // Keeps a membership key of this person (version 1) and pins it as this person's published key.
  keys::MembershipSecret keep_membership() {
    keys::MembershipSecret secret = keys::new_membership_key(1, false).value();
    EXPECT_TRUE(client->account().keep_membership(secret).has_value());
    pin("alice", testing::seed_of(0x77), keys::to_b64url(secret.public_key));
    return secret;
  }

  // {"user","version","generation","sealed"} of a fresh room key sealed to `secret`.
  static std::string envelope_json(const keys::MembershipSecret& secret, std::uint64_t generation,
                                   std::uint64_t version = 1) {
    // The room key is random and not handed back, so two calls for the same generation seal
    // different keys, and tests compare generation numbers rather than key bytes.
    const crypto::SecretBytes room_key = crypto::random_bytes(32);
    // The context holds the same generation and version that the JSON below states. If the two
    // differed, an envelope would be sealed for one place and announced for another.
    const room::EnvelopeContext context{"room-1", "alice", generation, version};
    const crypto::Bytes sealed = room::seal_envelope(secret.public_key, context, room_key.view()).value();
    return R"({"user":"alice","version":)" + std::to_string(version) + R"(,"generation":)" +
           std::to_string(generation) + R"(,"sealed":")" + keys::to_b64url(sealed) + R"("})";
  }

  // The engine holds room keys of `generations`, opened from envelopes sealed to `secret`.
  void hold(const keys::MembershipSecret& secret, const std::vector<std::uint64_t>& generations) {
    std::string list;
    for (const std::uint64_t generation : generations) {
      list += (list.empty() ? "" : ",") + envelope_json(secret, generation);
    }
    answer_get(kEnvelopes, 200, R"({"envelopes":[)" + list + "]}");
    // This count is of newly opened keys, so the generations passed in must be distinct and not
    // held yet. A fatal failure returns from this helper alone; the calling test goes on.
    ASSERT_EQ(run(client->open_envelopes(room)).value(), generations.size());
    // The whole list is compared, order included: pass the generations in ascending order, to an
    // engine that holds none so far.
    ASSERT_EQ(room->engine.held_generations(), generations);
  }

  // The engine holds `count` generations (1 to count), and the service says this person lacks all.
  void hold_many(const keys::MembershipSecret& secret, std::uint64_t count) {
    std::vector<std::uint64_t> generations;
    std::string numbers;
    for (std::uint64_t generation = 1; generation <= count; ++generation) {
      generations.push_back(generation);
      // A count of 3 gives the text 1,2,3, which goes into the JSON array as it stands.
      numbers += (numbers.empty() ? "" : ",") + std::to_string(generation);
    }
    hold(secret, generations);
    answer_get(kMissing, 200,
               R"({"missing":[)" + missing_entry("alice", keys::to_b64url(secret.public_key), numbers) + "]}");
  }

  void answer_get(std::string_view path, std::uint16_t status, std::string body) {
    // Setting a path again replaces its earlier answer, which is how a test changes the service's
    // mind halfway. Status and body are captured by copy because the handler runs after this call
    // has returned.
    service.routes["GET " + std::string(path)] = [status, body](const RecordedRequest&) {
      return HttpAnswer{status, body};
    };
  }

  // A "missing" entry for `user`'s published key, pinned when `trusted`.
  std::string missing_entry(const std::string& user, const std::string& public_key, const std::string& generations) {
    // Pastes the generations in as given, so disorder and duplicates such as 3,1,3,2 reach the
    // client unchanged. It builds text and nothing more; a test that needs the key pinned calls
    // pin itself.
    return R"({"user":")" + user + R"(","version":1,"publicKey":")" + public_key + R"(","generations":[)" +
           generations + "]}";
  }

  // The envelope lists of every POST to the room's envelopes, in order.
  std::vector<json::Value::Array> posted() {
    std::vector<json::Value::Array> bodies;
    // Reads what was sent, not how it was answered, so a body that got a 500 or a lost connection
    // is listed too.
    for (const auto& request : fake().requests()) {
      if (request.method != "POST" || request.path != kEnvelopes) continue;
      const auto body = json::parse_json_value(request.body.value_or("")).value();
      bodies.push_back(*body.find("envelopes")->as_array());
    }
    return bodies;
  }

  // The (user, generation) of each posted envelope, in order.
  std::vector<std::pair<std::string, std::uint64_t>> posted_keys() {
    // Flattens the bodies into one list, which loses where one POST ends and the next begins;
    // tests about body sizes use posted() instead.
    std::vector<std::pair<std::string, std::uint64_t>> keys;
    for (const auto& body : posted()) {
      for (const json::Value& envelope : body) {
        keys.emplace_back(*envelope.find("user")->as_text(), *envelope.find("generation")->as_unsigned());
      }
    }
    return keys;
  }

  std::shared_ptr<ChatClient> client;
  std::shared_ptr<LockedEngine> room;
};

TEST_F(Envelopes, WithoutAMembershipKeyNeitherOperationAsksTheService) {
  // Setting up the client and the room may already have sent requests, so the test compares with
  // this count rather than with zero.
  const std::size_t before = fake().requests().size();
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 0u);
  EXPECT_TRUE(run(client->fill_envelopes(room)).has_value());
  EXPECT_EQ(fake().requests().size(), before);
}

TEST_F(Envelopes, OpenedKeysAreNewOnlyOnceAndSaved) {
  const keys::MembershipSecret secret = keep_membership();
  // Sealed to the version 1 key but announced as version 2, for which no key pair is kept. It must
  // be passed over without failing the two envelopes beside it, so the result below is 2, not 3.
  const std::string other_version = envelope_json(secret, 5, 2);
  answer_get(
      kEnvelopes, 200,
      R"({"envelopes":[)" + envelope_json(secret, 1) + "," + envelope_json(secret, 3) + "," + other_version + "]}");
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 2u);
  EXPECT_EQ(room->engine.held_generations(), (std::vector<std::uint64_t>{1, 3}));
  // The keys were saved with the room: a reload keeps them.
  ASSERT_TRUE(room->engine.reload().has_value());
  EXPECT_EQ(room->engine.held_generations(), (std::vector<std::uint64_t>{1, 3}));
  // The service still gives the same answer, but generations 1 and 3 are held by now, so nothing
  // counts as new.
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 0u);
}

TEST_F(Envelopes, OpeningReadsTheAnswerStrictly) {
  keep_membership();
  // A 404 or 500 means no envelopes, even when its body is not JSON, while a 200 must have the
  // exact shape. Error columns count from 1: in the last case the list opens with 14 characters
  // and the envelope object takes 43, so the missing field is reported at its closing brace,
  // column 57.
  const struct {
    std::uint16_t status;
    std::string body;
    std::optional<std::string> error;  // none: the result is 0
  } cases[] = {
      {404, R"({"error":"not found"})", std::nullopt},
      {500, "not json", std::nullopt},
      {200, R"({"envelopes":[]})", std::nullopt},
      {200, R"({"other":[]})", "unexpected answer: missing field `envelopes` at line 1 column 12"},
      {200, R"({"envelopes":[]} x)", "unexpected answer: trailing characters at line 1 column 18"},
      {200, R"({"envelopes":[{"user":"alice","version":1,"generation":1}]})",
       "unexpected answer: missing field `sealed` at line 1 column 57"},
  };
  for (const auto& c : cases) {
    answer_get(kEnvelopes, c.status, c.body);
    auto opened = run(client->open_envelopes(room));
    if (c.error) {
      ASSERT_FALSE(opened.has_value()) << c.body;
      EXPECT_EQ(opened.error().message(), *c.error) << c.body;
    } else {
      ASSERT_TRUE(opened.has_value()) << c.body << ": " << opened.error();
      EXPECT_EQ(*opened, 0u) << c.body;
    }
  }
}

// Anyone can seal keys to a person, and the service could answer with any number of them: an
// answer past 32 MiB is not read, and the log says why; one at the bound is read.
TEST_F(Envelopes, AnAnswerLargerThanTheBoundIsNotReadAndTheLogSaysSo) {
  const keys::MembershipSecret secret = keep_membership();
  const std::string list = R"({"envelopes":[)" + envelope_json(secret, 1) + "]}";
  constexpr std::size_t kBound = 32 * 1024 * 1024;
  // Spaces after a JSON value are valid, so the padding changes the size and nothing else. The
  // body is 33554433 bytes, one past the bound, and its one envelope could otherwise be opened.
  answer_get(kEnvelopes, 200, list + std::string(kBound + 1 - list.size(), ' '));
  // Drains the events logged so far, so that the comparison below sees the refusal's event alone.
  events->take();
  auto refused = run(client->open_envelopes(room));
  ASSERT_FALSE(refused.has_value());
  const std::string text = "the envelopes of room room-1 were not read: the answer of 33554433 bytes is larger than 33554432";
  EXPECT_EQ(refused.error().message(), text);
  EXPECT_EQ(events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Error{text}}});
  EXPECT_TRUE(room->engine.held_generations().empty());

  // Exactly 33554432 bytes. The envelope still counts as new, which also shows that the refusal
  // before left nothing behind that blocks a later read.
  answer_get(kEnvelopes, 200, list + std::string(kBound - list.size(), ' '));
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 1u);
}

// An answer opened whole is not read again while it stays the same, but new key pairs may open
// more of the same answer.
TEST_F(Envelopes, TheSameAnswerOpensWhatANewKeyPairOpens) {
  const keys::MembershipSecret first = keep_membership();
  // A version 2 key pair that the account does not have yet: its envelope is in the answer from
  // the start but cannot be opened until the pair is kept below.
  const keys::MembershipSecret second = keys::new_membership_key(2, false).value();
  answer_get(kEnvelopes, 200, R"({"envelopes":[)" + envelope_json(first, 1) + "," + envelope_json(second, 2, 2) + "]}");
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 1u);
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 0u);
  ASSERT_TRUE(client->account().keep_membership(second).has_value());
  // The answer has not changed since the call that returned 0. Skipping it by its content alone
  // would lose generation 2 here.
  EXPECT_EQ(run(client->open_envelopes(room)).value(), 1u);
  EXPECT_EQ(room->engine.held_generations(), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(Envelopes, FillingReadsTheAnswerStrictly) {
  keep_membership();
  answer_get(kMissing, 404, R"({"error":"not found"})");
  EXPECT_TRUE(run(client->fill_envelopes(room)).has_value());
  // A well-formed object of the wrong kind: the answer is 16 characters long, and the missing
  // field is noticed at its closing brace, column 16.
  answer_get(kMissing, 200, R"({"envelopes":[]})");
  auto filled = run(client->fill_envelopes(room));
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error().message(), "unexpected answer: missing field `missing` at line 1 column 16");
  EXPECT_TRUE(posted().empty());
}

TEST_F(Envelopes, OutsideAFullRoomOnlyThisPersonsOwnDevicesAreServed) {
  const keys::MembershipSecret secret = keep_membership();
  hold(secret, {1, 3});
  const keys::MembershipSecret bob = keys::new_membership_key(1, false).value();
  // Bob's key is pinned, so an unknown key cannot be the reason he is left out; the room's history
  // mode is what differs from a full room.
  pin("bob", testing::seed_of(0x78), keys::to_b64url(bob.public_key));
  const std::string bob_entry = missing_entry("bob", keys::to_b64url(bob.public_key), "1,3");

  answer_get(kMissing, 200, R"({"missing":[)" + bob_entry + "]}");
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  EXPECT_TRUE(posted().empty());

  answer_get(
      kMissing, 200,
      R"({"missing":[)" + bob_entry + "," + missing_entry("alice", keys::to_b64url(secret.public_key), "3") + "]}");
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  // The list covers both fills. Alice gets generation 3 alone, although 1 is held as well, because
  // her entry asks for nothing else.
  EXPECT_EQ(posted_keys(), (std::vector<std::pair<std::string, std::uint64_t>>{{"alice", 3}}));
}

TEST_F(Envelopes, AFullRoomServesOnlyPeopleWithADeviceInTheGroupAndThisPersonsHeldKeys) {
  // This room holds no group: nobody else has a device in it that this device could tell of.
  const keys::MembershipSecret secret = keep_membership();
  hold(secret, {1, 3});
  ASSERT_TRUE(room->engine.set_history_mode("full", true).has_value());
  const keys::MembershipSecret bob = keys::new_membership_key(1, false).value();
  pin("bob", testing::seed_of(0x78), keys::to_b64url(bob.public_key));
  const std::string stranger = keys::to_b64url(keys::new_membership_key(1, false).value().public_key);

  // Bob is pinned but has no device in a group here, so he gets nothing. Alice's last entry asks
  // for 3,1,3,2: the second 3 is dropped, 2 is not held, and the rest goes out in ascending order
  // as 1 and 3.
  answer_get(kMissing, 200,
             R"({"missing":[)" + missing_entry("bob", keys::to_b64url(bob.public_key), "3,1,2") + "," +
                 // Not a key this device holds for its own person: not served.
                 missing_entry("alice", stranger, "1") + "," +
                 missing_entry("alice", keys::to_b64url(secret.public_key), "3,1,3,2") + "]}");
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted_keys(), (std::vector<std::pair<std::string, std::uint64_t>>{{"alice", 1}, {"alice", 3}}));

  // What was posted opens with this person's key to the room keys this device holds.
  const std::vector<json::Value::Array> bodies = posted();
  // Refers into the named copy above. Taking it straight from posted() would leave it pointing
  // into a temporary that is already gone.
  const json::Value& first = bodies[0][0];
  const json::Value* version = first.find("version");
  const json::Value* sealed_text = first.find("sealed");
  // Checks the pointers before the lines below follow them, so a missing or mistyped member fails
  // the test instead of crashing it.
  ASSERT_TRUE(version && version->as_unsigned() && sealed_text && sealed_text->as_text());
  EXPECT_EQ(*version->as_unsigned(), 1u);
  const crypto::Bytes sealed = keys::from_b64url(*sealed_text->as_text()).value();
  // Room, user, generation and version must match what the sender sealed with; generation 1 is
  // right because the first posted envelope is alice's lowest.
  const room::EnvelopeContext context{"room-1", "alice", 1, 1};
  EXPECT_TRUE(room::open_envelope(secret.private_key.view(), secret.public_key, context, sealed).has_value());
}

TEST_F(Envelopes, APersonNamedThousandsOfTimesIsServedOnce) {
  const keys::MembershipSecret secret = keep_membership();
  hold(secret, {1});
  const std::string entry = missing_entry("alice", keys::to_b64url(secret.public_key), "1");
  std::string list;
  // The same entry 10,000 times over must still lead to a single envelope, so the work and the
  // posts do not grow with repeats in the answer.
  for (int index = 0; index < 10'000; ++index) list += (index == 0 ? "" : ",") + entry;
  answer_get(kMissing, 200, R"({"missing":[)" + list + "]}");
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  EXPECT_EQ(posted_keys(), (std::vector<std::pair<std::string, std::uint64_t>>{{"alice", 1}}));
}

TEST_F(Envelopes, AKeyThatIsNotBase64urlIsNotServedAndTheNextEntryIs) {
  const keys::MembershipSecret secret = keep_membership();
  hold(secret, {1});
  // Both entries name alice, so a bad key must rule out its own entry and not the person: the
  // second entry is still served.
  answer_get(kMissing, 200,
             R"({"missing":[)" + missing_entry("alice", "not*base64", "1") + "," +
                 missing_entry("alice", keys::to_b64url(secret.public_key), "1") + "]}");
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  EXPECT_EQ(posted_keys(), (std::vector<std::pair<std::string, std::uint64_t>>{{"alice", 1}}));
}

TEST_F(Envelopes, ManyEnvelopesGoInBodiesOf500AndARefusedBodyDoesNotStopTheNext) {
  const keys::MembershipSecret secret = keep_membership();
  // 1,201 envelopes make two full bodies of 500 and a rest of 201, so the split and the short last
  // body are both seen.
  hold_many(secret, 1'201);
  int posts = 0;
  service.routes["POST " + std::string(kEnvelopes)] = [&posts](const RecordedRequest&) {
    // The first body gets a 500 and later ones a 200. The fill still reports success, and the
    // refused body is not sent again: three bodies are recorded, not four.
    return ++posts == 1 ? HttpAnswer{500, R"({"error":"later"})"} : HttpAnswer{200, "{}"};
  };
  ASSERT_TRUE(run(client->fill_envelopes(room)).has_value());
  std::vector<std::size_t> sizes;
  for (const auto& body : posted()) sizes.push_back(body.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 201}));
}

TEST_F(Envelopes, AFailedPostStopsTheFillAfterTheBodiesAlreadySent) {
  const keys::MembershipSecret secret = keep_membership();
  // 1,001 envelopes need three bodies of 500, 500 and 1, which leaves one unsent when the second
  // fails.
  hold_many(secret, 1'001);

  // The second body gets no answer at all.
  auto future = loop.spawn(client->fill_envelopes(room));
  int posts = 0;
  // The test answers requests by hand here, to break the connection at a chosen one. The limit of
  // 50 rounds keeps a fill that goes on asking from hanging the test; leaving the loop early
  // without a result fails the ready check below.
  for (int round = 0; round < 50; ++round) {
    loop.run_until_idle();
    if (future.ready() || fake().waiting_requests() == 0) break;
    const auto requests = fake().requests();
    // Requests still waiting are the last ones recorded, so this is the oldest of them: with 10
    // recorded and 1 waiting, index 9.
    const RecordedRequest& next = requests[requests.size() - fake().waiting_requests()];
    if (next.method == "POST" && ++posts == 2) {
      // No answer at all, unlike the 500 in the test before: this ends the fill with an error
      // instead of moving on to the next body.
      fake().answer_next(std::unexpected(async::testing::HttpFailure{"connection reset"}));
    } else {
      fake().answer_next(testing::FetchOutcome(service.answer(next)));
    }
  }
  ASSERT_TRUE(future.ready());
  EXPECT_FALSE(future.take().value().has_value());
  // The body that failed counts as sent; the third, with its one envelope, was not posted.
  EXPECT_EQ(posted().size(), 2u);
}

}  // namespace
}  // namespace corvane::chat
