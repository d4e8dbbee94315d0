// The conversation security code and the verified marks over the session parts and the settings
// alone, without a model: the code both people see, the keys that give none, the order of the
// fetches and the encoded user id, and the marks kept per own user id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QSettings>

#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/model/features/SecurityCodes.h"
#include "app/model/tests/FeatureStand.h"

namespace corvane::app::model::testing {
namespace {

// Runs SecurityCodes against a scripted member-key service, a session core whose own id and
// published key a test can change, and a settings store on disk. One CodesBench plays one person's
// device, so two benches with the same service answers play both sides of a conversation. A code
// needs the published own key first, then the service's record of the own key, then the other
// person's; a failure on the way ends in no code. Key records are pasted together without
// escaping, so a test can put a broken or an escaped character into a key as it stands.
std::string memberKeyJson(const std::string& user, const std::string& publicKey, const std::string& signingKey) {
  return "{\"user\":\"" + user + "\",\"publicKey\":\"" + publicKey + "\",\"signingKey\":\"" + signingKey + "\"}";
}

// The signed-in person of organisation "o1" and the membership key this device published.
class KeyedCore final : public bridge::testing::ChatSessionStub {
 public:
  std::string userId() override { return user; }
  std::string orgId() override { return "o1"; }
  std::string ownMemberKey() override {
    if (ownKeyFailure) std::rethrow_exception(ownKeyFailure);
    return ownKeyJson;
  }

  std::string user = "alice";
  // Equal to kAlicesKey field for field: a code is given only when the service's record of the own
  // key agrees with what this device published.
  std::string ownKeyJson = R"({"publicKey":"pkA","signingKey":"skA"})";
  std::exception_ptr ownKeyFailure;
};

// The members are built before the constructor body puts the session in, so codes has to look the
// session up at the time of a call. Tests rely on that when they drop the session or change
// core->user on a finished bench.
struct CodesBench : FeatureStand {
  CodesBench() { parts.session = core; }

  // The service's member keys by user id, as "/account/member-key?user=" answers them.
  void serveKeys(const std::map<std::string, std::string>& answers) {
    // Earlier key routes go first, so a second call replaces the whole set and a user left out of
    // it has no route. The id goes into the route as it is, which suits only ids that need no
    // encoding.
    std::erase_if(service.http->routes, [](const auto& route) { return route.first.starts_with("GET /account/"); });
    for (const auto& [user, body] : answers) {
      service.http->routes.insert_or_assign("GET /account/member-key?user=" + user, ScriptedHttp::answer(200, body));
    }
  }
  // An answer that never arrived would also read as no code through value_or, so the expectation
  // above the return tells the two apart.
  std::optional<SecurityCode> codeWith(const std::string& other) {
    const auto answer = started(main, codes.code(other));
    EXPECT_TRUE(answer->has_value());
    return answer->value_or(std::nullopt);
  }

  // Declared before codes, which is built from its defaults, and so destroyed after it.
  kit::testing::StoreFixture storeFixture;
  std::shared_ptr<KeyedCore> core = std::make_shared<KeyedCore>();
  SecurityCodes codes{parts.access(), *storeFixture.defaults};
};

// The last letter matters. Three base64url letters carry 18 bits, two bytes and 2 bits left over,
// which must be zero: "A" (000000) and "E" (000100) pass, while "B" (000001) does not.
const std::string kAlicesKey = memberKeyJson("alice", "pkA", "skA");
const std::string kBobsKey = memberKeyJson("bob", "pkE", "skE");

// The text sorts the two key lines by user id, so alice's comes first although bob is passed as
// the own key. Four lines without a final line break give three breaks; twelve groups of five
// digits and eleven spaces give 71 characters. The golden digits pin text and digest together,
// since a change to either would make two devices disagree over unchanged keys.
TEST(SecurityCodeDigests, GoldenCodeAndTextShape) {
  const MemberKey alice{"alice", "pkA", "skA"};
  const MemberKey bob{"bob", "pkB", "skB"};
  const std::string text = securityCodeText("o1", bob, alice);
  EXPECT_EQ(text, "corvane-chat security code v1\no1\nalice:pkA:skA\nbob:pkB:skB");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  const std::string code = securityCodeDigits(text);
  EXPECT_EQ(code, "93202 38564 72103 58119 17280 50241 26537 68147 73040 48057 55610 52602");
  EXPECT_EQ(code.size(), 71u);
  // Equal ids: the other person's key line comes first.
  EXPECT_EQ(securityCodeText("o", MemberKey{"x", "own", "1"}, MemberKey{"x", "other", "2"}),
            "corvane-chat security code v1\no\nx:other:2\nx:own:1");
}

TEST(SecurityCodes, BothPeopleGetOneCodeAndEitherKeyChangesIt) {
  CodesBench alice;
  alice.serveKeys({{"alice", kAlicesKey}, {"bob", kBobsKey}});
  const auto fromAlice = alice.codeWith("bob");
  ASSERT_TRUE(fromAlice);
  EXPECT_EQ(fromAlice->code, "71469 94639 45898 06407 72758 30372 87920 68185 72195 43052 28022 50469");
  // keyText is the other person's key alone, so it differs between the two sides while the code is
  // the same.
  EXPECT_EQ(fromAlice->keyText, "pkE:skE");
  // The own key first, then the other's.
  EXPECT_EQ(alice.service.http->requests, (std::vector<std::string>{"GET /account/member-key?user=alice",
                                                                    "GET /account/member-key?user=bob"}));

  CodesBench bob;
  bob.core->user = "bob";
  bob.core->ownKeyJson = R"({"publicKey":"pkE","signingKey":"skE"})";
  bob.serveKeys({{"alice", kAlicesKey}, {"bob", kBobsKey}});
  const auto fromBob = bob.codeWith("alice");
  ASSERT_TRUE(fromBob);
  EXPECT_EQ(fromBob->code, fromAlice->code);
  EXPECT_EQ(fromBob->keyText, "pkA:skA");

  for (const auto& [user, changed] : std::vector<std::pair<std::string, std::string>>{
           {"alice", memberKeyJson("alice", "pkA2", "skA")}, {"bob", memberKeyJson("bob", "pkE", "skE2")}}) {
    // Built anew from the original keys in each round, so just one person's key differs from the
    // first code.
    std::map<std::string, std::string> keys{{"alice", kAlicesKey}, {"bob", kBobsKey}};
    keys[user] = changed;
    bob.serveKeys(keys);
    // Bob's published key has to follow the service's record of it; otherwise the mismatch would
    // give no code at all instead of a different one.
    bob.core->ownKeyJson =
        user == "bob" ? R"({"publicKey":"pkE","signingKey":"skE2"})" : R"({"publicKey":"pkE","signingKey":"skE"})";
    const auto other = bob.codeWith("alice");
    ASSERT_TRUE(other);
    EXPECT_NE(other->code, fromAlice->code) << user << "'s key changed";
  }
}

TEST(SecurityCodes, AMissingForeignOrRefusedKeyGivesNoCodeAndNoBanner) {
  // The service answers for one case by the id asked for. The user inside a record may differ from
  // that id, as in the "someone else" cases, and the record is then not accepted.
  struct KeyCase {
    std::string name;
    std::map<std::string, std::string> keys;
  };
  const std::vector<KeyCase> cases = {
      {"other missing", {{"alice", kAlicesKey}}},
      {"own missing", {{"bob", kBobsKey}}},
      {"other without signingKey", {{"alice", kAlicesKey}, {"bob", R"({"user":"bob","publicKey":"p"})"}}},
      {"other is someone else", {{"alice", kAlicesKey}, {"bob", memberKeyJson("mallory", "pkE", "skE")}}},
      {"own is someone else", {{"alice", memberKeyJson("bob", "pkA", "skA")}, {"bob", kBobsKey}}},
      {"own differs from the published key",
       {{"alice", memberKeyJson("alice", "pkA", "skX")}, {"bob", kBobsKey}}},
      {"other unreadable", {{"alice", kAlicesKey}, {"bob", "{"}}},
  };
  for (const KeyCase& item : cases) {
    SCOPED_TRACE(item.name);
    CodesBench bench;
    bench.serveKeys(item.keys);
    EXPECT_EQ(bench.codeWith("bob"), std::nullopt);
    EXPECT_FALSE(bench.parts.banner());
  }
  CodesBench refused;
  // The refusal is routed after this call, because serveKeys removes the account routes that are
  // already there.
  refused.serveKeys({{"bob", kBobsKey}});
  refused.service.http->routes.insert_or_assign("GET /account/member-key?user=alice",
                                                ScriptedHttp::answer(503, R"({"error":"unavailable"})"));
  EXPECT_EQ(refused.codeWith("bob"), std::nullopt);
  EXPECT_FALSE(refused.parts.banner());
}

// The digested text joins the fields with ":": keys that are not base64url could move a field's
// end ("a:b","c" against "a","b:c") and give two different keys one code.
TEST(SecurityCodes, KeyTextsThatAreNotBase64urlGiveNoCode) {
  CodesBench bench;
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"a:b", "c"},         {"pkE", "b:c"},      {"pkE=", "skE"},  {"pkE", "sk+E"}, {"pk/E", "skE"},
      {"pkE ", "skE"},      {"pkE\n", "skE"},    {"pkE\\n", "skE"}, {"", "skE"},      {"pkE", "s"},    {"pkB", "skE"},  // bits left over
      {"pkE", "skE=="},
  };
  // "pkE\\n" reaches the JSON as an escape, so the parsed key ends in a real line break, while
  // "pkE\n" puts a raw break inside the JSON string, which JSON forbids. A lone "s" carries 6
  // bits, too few for one byte.
  for (const auto& [publicKey, signingKey] : keys) {
    bench.serveKeys({{"alice", kAlicesKey}, {"bob", memberKeyJson("bob", publicKey, signingKey)}});
    EXPECT_EQ(bench.codeWith("bob"), std::nullopt) << publicKey << " " << signingKey;
  }
  bench.serveKeys({{"alice", kAlicesKey}, {"bob", kBobsKey}});
  // The same bench gives a code once the key texts are good, so the refusals in the loop come from
  // the texts and not from the setup.
  EXPECT_TRUE(bench.codeWith("bob"));
  // The own key, as this device published it, is held to the same rule.
  bench.core->ownKeyJson = R"({"publicKey":"pkA:","signingKey":"skA"})";
  EXPECT_EQ(bench.codeWith("bob"), std::nullopt);

  // p, k and A are 41, 36 and 0, in bits 101001 100100 000000: the bytes are 10100110 and
  // 01000000, and the last two zero bits are dropped.
  EXPECT_EQ(keyTextBytes("pkA"), (std::vector<std::uint8_t>{0xA6, 0x40}));
  EXPECT_TRUE(sameKeys("pkA:skA", "pkA:skA"));
  EXPECT_FALSE(sameKeys("pkA:skA", "pkA:skE"));
  EXPECT_FALSE(sameKeys("a:b:c", "a:b:c")) << "not two keys";
}

// Alice's record has no route here, so the one request counted is hers, and bob's is not asked
// for.
TEST(SecurityCodes, TheOwnKeyFailureStopsBeforeTheOtherFetch) {
  CodesBench bench;
  bench.serveKeys({{"bob", kBobsKey}});
  EXPECT_EQ(bench.codeWith("bob"), std::nullopt);
  EXPECT_EQ(bench.service.http->requests.size(), 1u);

  // Without a published own key nothing is fetched at all.
  bench.serveKeys({{"alice", kAlicesKey}, {"bob", kBobsKey}});
  for (const std::string text : {R"({"publicKey":"pkA"})", "not json"}) {
    bench.core->ownKeyJson = text;
    EXPECT_EQ(bench.codeWith("bob"), std::nullopt) << text;
  }
  bench.core->ownKeyFailure = std::make_exception_ptr(bridge::NativeError::state("no membership key yet"));
  EXPECT_EQ(bench.codeWith("bob"), std::nullopt);
  // Still the single request from the start of the test: the published key is read before the
  // first fetch, and an exception from the core ends as no code instead of reaching the caller.
  EXPECT_EQ(bench.service.http->requests.size(), 1u);
}

TEST(SecurityCodes, WithoutASessionThereIsNoCodeAndNoRequest) {
  CodesBench bench;
  bench.parts.session.reset();
  bench.serveKeys({{"alice", kAlicesKey}, {"bob", kBobsKey}});
  EXPECT_EQ(bench.codeWith("bob"), std::nullopt);
  EXPECT_TRUE(bench.service.http->requests.empty());
}

// Sent raw, "x&admin=1" would end the user value at "x" and add a second parameter. Unlike code(),
// which answers a failure with none, memberKey hands the failure on, so a refusal with its status
// and an unreadable record can be told apart.
TEST(SecurityCodes, TheUserIdIsOneEncodedQueryValueAndARefusalKeepsItsKind) {
  CodesBench bench;
  bench.service.http->routes.insert_or_assign("GET /account/member-key?user=a%2Bb%2Fc",
                                              ScriptedHttp::answer(200, memberKeyJson("a+b/c", "pQ", "sQ")));
  const auto key = started(bench.main, bench.codes.memberKey("a+b/c"));
  // The outer optional says that the task finished, the inner value that it succeeded; both are
  // checked before the key is read.
  ASSERT_TRUE(key->has_value() && key->value());
  EXPECT_EQ(key->value()->signingKey, "sQ");

  bench.service.http->routes.insert_or_assign("GET /account/member-key?user=x%26admin%3D1",
                                              ScriptedHttp::answer(500, R"({"error":"internal"})"));
  const auto refused = started(bench.main, bench.codes.memberKey("x&admin=1"));
  ASSERT_TRUE(refused->has_value() && !refused->value());
  EXPECT_EQ(refused->value().error().kind, Failure::Kind::refused);
  EXPECT_EQ(refused->value().error().status, 500);
  EXPECT_EQ(bench.service.http->requests.back(), "GET /account/member-key?user=x%26admin%3D1");

  bench.service.http->routes.insert_or_assign("GET /account/member-key?user=bob",
                                              ScriptedHttp::answer(200, R"({"user":"bob"})"));
  const auto unreadable = started(bench.main, bench.codes.memberKey("bob"));
  ASSERT_TRUE(unreadable->has_value() && !unreadable->value());
  EXPECT_EQ(unreadable->value().error().kind, Failure::Kind::decoding);
}

// The own id is read from the core at each call, so changing core->user switches to another
// person's marks on the same settings. QSettings takes "/" as a group separator and folds doubled
// ones, so raw ids "a/b" and "a//b" would share one place.
TEST(SecurityCodes, MarksAreKeptPerOwnIdAndUnmarkingLeavesTheOthers) {
  CodesBench bench;
  SecurityCodes& codes = bench.codes;
  bench.core->user = "a/b";
  codes.setVerifiedCode("bob", "pkB:skB");
  codes.setVerifiedCode("carol", "pkC:skC");
  EXPECT_EQ(codes.verifiedCode("bob"), "pkB:skB");

  bench.core->user = "a//b";
  EXPECT_EQ(codes.verifiedCode("bob"), std::nullopt) << "\"a/b\" and \"a//b\" keep apart";
  codes.setVerifiedCode("bob", "other");
  // Clearing a mark that was never set leaves no entry behind: the marks of "a//b" hold bob alone
  // at the end.
  codes.setVerifiedCode("dave", std::nullopt);

  bench.core->user = "a/b";
  EXPECT_EQ(codes.verifiedCode("bob"), "pkB:skB");
  codes.setVerifiedCode("erin", std::nullopt);
  codes.setVerifiedCode("bob", std::nullopt);
  EXPECT_EQ(codes.verifiedCode("bob"), std::nullopt);
  EXPECT_EQ(codes.verifiedCode("carol"), "pkC:skC");
  EXPECT_EQ(bench.storeFixture.defaults->verifiedMarks("a//b"), (kit::UserDefaults::VerifiedMarks{{"bob", "other"}}));

  // The encoding itself cannot be forged: "%2F" and "\\" in an id stay apart from "/".
  for (const std::string ownId : {"a%2Fb", "a\\b", "a/b/", "/a/b"}) {
    bench.core->user = ownId;
    // Carol is still marked under "a/b", so an id that fell onto the same key would find her mark
    // here.
    EXPECT_EQ(codes.verifiedCode("carol"), std::nullopt) << ownId;
  }
}

TEST(SecurityCodes, AWrongShapedStoredValueReadsAsNoneAndTheNextMarkReplacesIt) {
  const std::vector<QVariant> wrong = {QVariant(QStringLiteral("bob")),
                                       QVariant(QVariantMap{{QStringLiteral("bob"), QVariant(5)}}),
                                       QVariant(QStringList{QStringLiteral("bob")})};
  for (const QVariant& value : wrong) {
    SCOPED_TRACE(value.typeName());
    CodesBench bench;
    {
      // The same settings file the defaults use: QSettings share it within the process.
      QSettings raw(QString::fromStdString((bench.storeFixture.root / "settings" / "standard.ini").string()),
                    QSettings::IniFormat);
      raw.setValue(QStringLiteral("verified:alice"), value);
      // Written out before the defaults read the value; "alice" in the key is the core's own id.
      raw.sync();
    }
    EXPECT_EQ(bench.codes.verifiedCode("bob"), std::nullopt);
    // The new mark starts from an empty set, so nothing of the wrong value survives, not even the
    // "bob" entry of the map.
    bench.codes.setVerifiedCode("carol", "pkC:skC");
    EXPECT_EQ(bench.storeFixture.defaults->verifiedMarks("alice"),
              (kit::UserDefaults::VerifiedMarks{{"carol", "pkC:skC"}}));
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
