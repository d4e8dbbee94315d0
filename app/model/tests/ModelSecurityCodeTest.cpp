// The conversation security code and the verified marks.
#include <gtest/gtest.h>

#include <QSettings>

#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// The values are joined in without JSON escaping, so an argument has to be text that can stand
// between JSON quotes as it is.
std::string memberKeyJson(const std::string& user, const std::string& publicKey, const std::string& signingKey) {
  return "{\"user\":\"" + user + "\",\"publicKey\":\"" + publicKey + "\",\"signingKey\":\"" + signingKey + "\"}";
}

// SetUp opens the model, so a test sets the core's user, serves member keys over http and then
// asks for a code. The test without a session has a fixture of its own for that reason.
class ModelSecurityCodeTest : public ModelFixture {
 protected:
  void SetUp() override { openReady(); }

  // The service's member keys by user id, as "/account/member-key?user=" answers them.
  void serveKeys(const std::map<std::string, std::string>& answers) {
    // The user id goes into the route as it stands, which fits ids that need no percent-encoding.
    // A user left out of the map gets no route, and the missing-key cases rely on that.
    std::map<std::string, kit::HTTPResponse> table;
    for (const auto& [user, body] : answers) {
      table.emplace("GET /account/member-key?user=" + user, GatedHttp::answer(200, body));
    }
    http->route(std::move(table));
  }
  // A failure of the operation fails the test here, so an empty result in a passing test means
  // that the model answered "no code", not that the call threw.
  std::optional<SecurityCode> codeWith(const std::string& other) {
    auto outcome = outcomeOf(model->securityCodes().code(other));
    EXPECT_FALSE(outcome.failure);
    return outcome.value ? *outcome.value : std::nullopt;
  }
};

// Both people compute the code on their own devices, so the text and its digits are pinned
// exactly. A changed separator, header or line order would give another code.
TEST(SecurityCodeDigests, GoldenCodeAndTextShape) {
  const MemberKey alice{"alice", "pkA", "skA"};
  const MemberKey bob{"bob", "pkB", "skB"};
  // Bob is passed first, as the own key, yet alice's line comes first in the text. The order
  // follows the user ids, which is what lets both sides build the same text.
  const std::string text = securityCodeText("o1", bob, alice);
  EXPECT_EQ(text, "corvane-chat security code v1\no1\nalice:pkA:skA\nbob:pkB:skB");
  // Three line breaks separate four lines: header, room, and one line for each person. There is
  // none at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  const std::string code = securityCodeDigits(text);
  EXPECT_EQ(code, "93202 38564 72103 58119 17280 50241 26537 68147 73040 48057 55610 52602");
  // Twelve groups of five digits and the eleven spaces between them: 60 + 11 = 71.
  EXPECT_EQ(code.size(), 71u);
  // Equal ids: the other person's key line comes first.
  EXPECT_EQ(securityCodeText("o", MemberKey{"x", "own", "1"}, MemberKey{"x", "other", "2"}),
            "corvane-chat security code v1\no\nx:other:2\nx:own:1");
}

TEST_F(ModelSecurityCodeTest, BothPeopleGetOneCodeAndEitherKeyChangesIt) {
  cores.back()->user = "alice";
  serveKeys({{"alice", memberKeyJson("alice", "pkA", "skA")}, {"bob", memberKeyJson("bob", "pkE", "skE")}});
  const auto fromAlice = codeWith("bob");
  ASSERT_TRUE(fromAlice);
  EXPECT_EQ(fromAlice->code, "71469 94639 45898 06407 72758 30372 87920 68185 72195 43052 28022 50469");
  // The key text is the other person's pair, not the own one. From bob's side below it is
  // therefore "pkA:skA", while the code is the same.
  EXPECT_EQ(fromAlice->keyText, "pkE:skE");
  // The own key first, then the other's.
  EXPECT_EQ(http->requests,
            (std::vector<std::string>{"GET https://chat.test/api/chat/v1/account/member-key?user=alice",
                                      "GET https://chat.test/api/chat/v1/account/member-key?user=bob"}));

  // The user and the own key change together, because the own key has to equal the one the service
  // publishes for that user.
  cores.back()->user = "bob";
  cores.back()->ownKeyJson = R"({"publicKey":"pkE","signingKey":"skE"})";
  const auto fromBob = codeWith("alice");
  ASSERT_TRUE(fromBob);
  EXPECT_EQ(fromBob->code, fromAlice->code);
  EXPECT_EQ(fromBob->keyText, "pkA:skA");

  // Still seen from bob's side. One pass changes alice's public key and the other bob's signing
  // key, so both people and both halves of a key are shown to count.
  for (const auto& [user, changed] : std::vector<std::pair<std::string, std::string>>{
           {"alice", memberKeyJson("alice", "pkA2", "skA")}, {"bob", memberKeyJson("bob", "pkE", "skE2")}}) {
    // Built anew for each pass, so that exactly one key differs from the pair that gave the first
    // code.
    std::map<std::string, std::string> keys{{"alice", memberKeyJson("alice", "pkA", "skA")},
                                            {"bob", memberKeyJson("bob", "pkE", "skE")}};
    keys[user] = changed;
    serveKeys(keys);
    // When bob's published key changes, his own key must change with it. Otherwise the two would
    // differ, no code would come, and the comparison of codes would not be reached.
    cores.back()->ownKeyJson =
        user == "bob" ? R"({"publicKey":"pkE","signingKey":"skE2"})" : R"({"publicKey":"pkE","signingKey":"skE"})";
    const auto other = codeWith("alice");
    ASSERT_TRUE(other);
    EXPECT_NE(other->code, fromAlice->code) << user << "'s key changed";
  }
}

TEST_F(ModelSecurityCodeTest, AMissingOrForeignKeyGivesNoCode) {
  cores.back()->user = "alice";
  struct KeyCase {
    std::string name;
    std::map<std::string, std::string> keys;
  };
  // A case fails through a key without a route, an answer lacking a field, an answer naming
  // another user, or an own key that differs from the published one: "skX" is served where the
  // core holds "skA".
  const std::vector<KeyCase> cases = {
      {"other missing", {{"alice", memberKeyJson("alice", "pkA", "skA")}}},
      {"own missing", {{"bob", memberKeyJson("bob", "a", "b")}}},
      {"other without signingKey",
       {{"alice", memberKeyJson("alice", "pkA", "skA")}, {"bob", R"({"user":"bob","publicKey":"p"})"}}},
      {"other is someone else",
       {{"alice", memberKeyJson("alice", "pkA", "skA")}, {"bob", memberKeyJson("mallory", "a", "b")}}},
      {"own is someone else", {{"alice", memberKeyJson("bob", "pkA", "skA")}, {"bob", memberKeyJson("bob", "a", "b")}}},
      {"own differs from the published key",
       {{"alice", memberKeyJson("alice", "pkA", "skX")}, {"bob", memberKeyJson("bob", "a", "b")}}},
  };
  for (const KeyCase& item : cases) {
    SCOPED_TRACE(item.name);
    serveKeys(item.keys);
    EXPECT_EQ(codeWith("bob"), std::nullopt);
  }
  // Having no code is an ordinary answer here and raises no error on the model.
  EXPECT_FALSE(model->error());
}

// The digested text joins the fields with ":": keys that are not base64url could move a field's
// end ("a:b","c" against "a","b:c") and give two different keys one code.
TEST_F(ModelSecurityCodeTest, KeyTextsThatAreNotBase64urlGiveNoCode) {
  cores.back()->user = "alice";
  const std::string own = memberKeyJson("alice", "pkA", "skA");
  // Three base64url characters carry 18 bits, which is two bytes and two spare bits that must be
  // zero. "pkE" passes because E is 000100; "pkB" fails because B is 000001. A lone "s" has 6
  // bits, too few for a byte.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"a:b", "c"},         {"pkE", "b:c"},      {"pkE=", "skE"},  {"pkE", "sk+E"}, {"pk/E", "skE"},
      {"pkE ", "skE"},      {"pkE\n", "skE"},    {"", "skE"},      {"pkE", "s"},    {"pkB", "skE"},  // bits left over
      {"pkE", "skE=="},
  };
  for (const auto& [publicKey, signingKey] : keys) {
    serveKeys({{"alice", own}, {"bob", memberKeyJson("bob", publicKey, signingKey)}});
    EXPECT_EQ(codeWith("bob"), std::nullopt) << publicKey << " " << signingKey;
  }
  // The same setup with a well-formed pair does give a code, so the refusals above come from the
  // key texts.
  serveKeys({{"alice", own}, {"bob", memberKeyJson("bob", "pkE", "skE")}});
  EXPECT_TRUE(codeWith("bob"));
  // The own key, as this device published it, is held to the same rule.
  cores.back()->ownKeyJson = R"({"publicKey":"pkA:","signingKey":"skA"})";
  EXPECT_EQ(codeWith("bob"), std::nullopt);

  // p, k and A are 101001, 100100 and 000000. Joined, they give 10100110 01000000, which is A6 40,
  // and two spare zero bits.
  EXPECT_EQ(keyTextBytes("pkA"), (std::vector<std::uint8_t>{0xA6, 0x40}));
  EXPECT_TRUE(sameKeys("pkA:skA", "pkA:skA"));
  EXPECT_FALSE(sameKeys("pkA:skA", "pkA:skE"));
  EXPECT_FALSE(sameKeys("a:b:c", "a:b:c")) << "not two keys";
}

TEST_F(ModelSecurityCodeTest, TheOwnKeyFailureStopsBeforeTheOtherFetch) {
  cores.back()->user = "alice";
  serveKeys({{"bob", memberKeyJson("bob", "a", "b")}});
  EXPECT_EQ(codeWith("bob"), std::nullopt);
  // The single request is the one for alice's own key; bob's key is served but not asked for.
  EXPECT_EQ(http->sent.size(), 1u);

  // Without a published own key nothing is fetched at all.
  serveKeys({{"alice", memberKeyJson("alice", "pkA", "skA")}, {"bob", memberKeyJson("bob", "a", "b")}});
  for (const std::string text : {R"({"publicKey":"pkA"})", "not json"}) {
    cores.back()->ownKeyJson = text;
    EXPECT_EQ(codeWith("bob"), std::nullopt) << text;
  }
  // Even when the core throws instead of giving its own key, the answer is "no code" and not a
  // failure. The request count below is still the one from the first part.
  cores.back()->ownKeyFailure = std::make_exception_ptr(bridge::NativeError::state("no membership key yet"));
  EXPECT_EQ(codeWith("bob"), std::nullopt);
  EXPECT_EQ(http->sent.size(), 1u);
}

TEST_F(ModelSecurityCodeTest, TheUserIdIsOneEncodedQueryValue) {
  // Every request gets the same body, for user "a+b/c". The second lookup is for another id, so
  // its result is dropped and its request line alone is checked.
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, memberKeyJson("a+b/c", "pQ", "sQ")); };
  const auto key = outcomeOf(valueOrNone(model->securityCodes().memberKey("a+b/c")));
  ASSERT_TRUE(key.value && *key.value);
  EXPECT_EQ((*key.value)->signingKey, "sQ");
  EXPECT_EQ(http->requests.back(), "GET https://chat.test/api/chat/v1/account/member-key?user=a%2Bb%2Fc");
  (void)outcomeOf(valueOrNone(model->securityCodes().memberKey("x&admin=1")));
  // Unencoded, the "&" would end the value and "admin=1" would arrive as a second query parameter.
  EXPECT_EQ(http->requests.back(), "GET https://chat.test/api/chat/v1/account/member-key?user=x%26admin%3D1");
}

// Does not derive from the fixture above, whose SetUp would open a session before the test begins.
class SecurityCodeClosedModelTest : public ModelFixture {};

TEST_F(SecurityCodeClosedModelTest, WithoutASessionThereIsNoCodeAndNoRequest) {
  makeModel();
  const auto code = outcomeOf(model->securityCodes().code("bob"));
  // The operation did finish with a value, and that value is "no code"; a thrown failure would
  // leave the outer value empty.
  ASSERT_TRUE(code.value);
  EXPECT_EQ(*code.value, std::nullopt);
  EXPECT_TRUE(http->sent.empty());
}

TEST_F(ModelSecurityCodeTest, MarksAreKeptPerOwnIdAndUnmarkingLeavesTheOthers) {
  cores.back()->user = "a/b";
  model->securityCodes().setVerifiedCode("bob", "pkB:skB");
  model->securityCodes().setVerifiedCode("carol", "pkC:skC");
  EXPECT_EQ(model->securityCodes().verifiedCode("bob"), "pkB:skB");

  cores.back()->user = "a//b";
  EXPECT_EQ(model->securityCodes().verifiedCode("bob"), std::nullopt) << "\"a/b\" and \"a//b\" keep apart";
  model->securityCodes().setVerifiedCode("bob", "other");
  // Removing a mark that was not set must leave the marks beside it alone. The stored map read
  // further down still holds bob's mark for "a//b".
  model->securityCodes().setVerifiedCode("dave", std::nullopt);

  cores.back()->user = "a/b";
  EXPECT_EQ(model->securityCodes().verifiedCode("bob"), "pkB:skB");
  model->securityCodes().setVerifiedCode("erin", std::nullopt);
  model->securityCodes().setVerifiedCode("bob", std::nullopt);
  EXPECT_EQ(model->securityCodes().verifiedCode("bob"), std::nullopt);
  EXPECT_EQ(model->securityCodes().verifiedCode("carol"), "pkC:skC");
  EXPECT_EQ(storeFixture.defaults->verifiedMarks("a//b"), (kit::UserDefaults::VerifiedMarks{{"bob", "other"}}));

  // The encoding itself cannot be forged: "%2F" and "\\" in an id stay apart from "/".
  for (const std::string ownId : {"a%2Fb", "a\\b", "a/b/", "/a/b"}) {
    cores.back()->user = ownId;
    EXPECT_EQ(model->securityCodes().verifiedCode("carol"), std::nullopt) << ownId;
  }
}

TEST_F(ModelSecurityCodeTest, AWrongShapedStoredValueReadsAsNoneAndTheNextMarkReplacesIt) {
  cores.back()->user = "alice";
  // A plain string, a map whose value is a number, and a list: none of them is a map from user id
  // to key text.
  const std::vector<QVariant> wrong = {QVariant(QStringLiteral("bob")),
                                       QVariant(QVariantMap{{QStringLiteral("bob"), QVariant(5)}}),
                                       QVariant(QStringList{QStringLiteral("bob")})};
  for (const QVariant& value : wrong) {
    SCOPED_TRACE(value.typeName());
    {
      // The same settings file the model's defaults use: QSettings share it within the process.
      QSettings raw(QString::fromStdString((storeFixture.root / "settings" / "standard.ini").string()),
                    QSettings::IniFormat);
      raw.setValue(QStringLiteral("verified:alice"), value);
      raw.sync();
    }
    EXPECT_EQ(model->securityCodes().verifiedCode("bob"), std::nullopt);
    // The new mark replaces the whole stored value, so the map then holds carol alone. The next
    // pass overwrites it with another wrong shape.
    model->securityCodes().setVerifiedCode("carol", "pkC:skC");
    EXPECT_EQ(storeFixture.defaults->verifiedMarks("alice"), (kit::UserDefaults::VerifiedMarks{{"carol", "pkC:skC"}}));
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
