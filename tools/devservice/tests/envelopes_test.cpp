// Room key envelopes on the service: kept as posted, each person served theirs, a "missing" answer
// a test sets; and the pending add the Welcome answer announces.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Posts room key envelopes over the service's HTTP routes and reads them back, as two room members
// and as one outsider. The devices are registered while the fixture is built, and the room of
// alice and bob is added afterwards. Requests go through `call` as one of those devices, while
// `service()` is used directly to set answers or to count what was kept. The envelope JSON is
// pasted together without escaping, so its strings must hold no quotes or backslashes.
std::string envelope(const std::string& user, std::uint64_t version, std::uint64_t generation,
                     const std::string& sealed) {
  return R"({"generation":)" + std::to_string(generation) + R"(,"sealed":")" + sealed + R"(","user":")" + user +
         R"(","version":)" + std::to_string(version) + "}";
}

class EnvelopesTest : public ServiceTest {
 protected:
  // gtest calls this after the members below are initialised, so all three devices exist before
  // the room does. A failed assertion here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full", "member"})); }

  ClientDevice alice = register_device(service(), "alice");
  ClientDevice bob = register_device(service(), "bob");
  // carol is in no room, so her requests show what an outsider gets.
  ClientDevice carol = register_device(service(), "carol");
};

TEST_F(EnvelopesTest, PostedEnvelopesAreKeptAndEachPersonGetsTheirs) {
  // One post by alice carries envelopes for bob and for herself, at two generations for bob.
  const std::string body = R"({"envelopes":[)" + envelope("bob", 1, 0, "b0") + "," + envelope("alice", 1, 0, "a0") +
                           "," + envelope("bob", 1, 1, "b1") + "]}";
  ASSERT_EQ(call(alice, "POST", "/rooms/r1/envelopes", body).status, 200);
  // The same person, version and generation again replaces the first.
  ASSERT_EQ(
      call(alice, "POST", "/rooms/r1/envelopes", R"({"envelopes":[)" + envelope("bob", 1, 0, "b0'") + "]}").status,
      200);

  // The whole text is compared, which also fixes the order: generation 0 before generation 1, with
  // the replaced `b0'` in the place of `b0`.
  EXPECT_EQ(call(bob, "GET", "/rooms/r1/envelopes").body,
            R"({"envelopes":[{"generation":0,"sealed":"b0'","user":"bob","version":1},)"
            R"({"generation":1,"sealed":"b1","user":"bob","version":1}]})");
  EXPECT_EQ(call(alice, "GET", "/rooms/r1/envelopes").body,
            R"({"envelopes":[{"generation":0,"sealed":"a0","user":"alice","version":1}]})");
  // Four envelopes were posted in all, but the second one for bob at version 1, generation 0 took
  // the place of the first, so three remain.
  EXPECT_EQ(service().envelopes("r1").size(), 3u);
}

TEST_F(EnvelopesTest, MalformedPostsAndOutsidersAreRefusedAndKeepNothing) {
  // The rows run in order against one service, so anything a refused post left behind would still
  // be there at the final check.
  const struct {
    const ClientDevice* by;
    std::string method;
    std::string path;
    std::string body;
    std::uint16_t status;
  } cases[] = {
      {&alice, "POST", "/rooms/r1/envelopes", "{}", 400},
      {&alice, "POST", "/rooms/r1/envelopes", "not json", 400},
      {&alice, "POST", "/rooms/r1/envelopes",
       R"({"envelopes":[)" + envelope("bob", 1, 0, "ok") +
           R"(,{"user":"bob","version":-1,"generation":0,"sealed":"x"}]})",
       400},
      {&alice, "POST", "/rooms/r1/envelopes", R"({"envelopes":[{"user":"bob","version":1,"generation":0}]})", 400},
      {&carol, "POST", "/rooms/r1/envelopes", R"({"envelopes":[)" + envelope("bob", 1, 0, "ok") + "]}", 404},
      {&carol, "GET", "/rooms/r1/envelopes", "", 404},
      {&carol, "GET", "/rooms/r1/envelopes/missing", "", 404},
      {&alice, "PUT", "/rooms/r1/envelopes", "{}", 405},
      {&alice, "POST", "/rooms/r1/envelopes/missing", "{}", 405},
      {&alice, "GET", "/rooms/r1/envelopes/other", "", 404},
  };
  for (const auto& c : cases) {
    // An empty body in a row stands for a request sent without a body.
    const HttpResponse answer = c.body.empty() ? call(*c.by, c.method, c.path) : call(*c.by, c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << answer.body;
  }
  // The row with version -1 has a good envelope ahead of the bad one. Finding nothing here shows
  // that such a post is refused whole, not kept up to its first bad entry.
  EXPECT_TRUE(service().envelopes("r1").empty());
}

TEST_F(EnvelopesTest, MissingIsWorkedOutUnlessATestSetsIt) {
  // Nobody here has published a membership key, so nobody can be named.
  ASSERT_EQ(call(alice, "POST", "/rooms/r1/envelopes", R"({"envelopes":[)" + envelope("bob", 1, 4, "b") + "]}").status,
            200);
  EXPECT_EQ(call(alice, "GET", "/rooms/r1/envelopes/missing").body, R"({"missing":[]})");

  const std::string set = R"({"missing":[{"user":"bob","version":1,"publicKey":"k","generations":[1]}]})";
  service().set_missing_answer("r1", set);
  const HttpResponse answer = call(bob, "GET", "/rooms/r1/envelopes/missing");
  EXPECT_EQ(answer.status, 200);
  // The text comes back exactly as set. Its keys are not in alphabetical order, so parsing it and
  // writing it out sorted would fail this comparison.
  EXPECT_EQ(answer.body, set);
  // Setting no answer takes the fixed one away, and the service works the list out again.
  service().set_missing_answer("r1", std::nullopt);
  EXPECT_EQ(call(alice, "GET", "/rooms/r1/envelopes/missing").body, R"({"missing":[]})");
}

TEST_F(EnvelopesTest, TheWelcomeAnswerSaysWhetherAnAddIsPending) {
  // Each call also checks that the welcome itself is null. A flag that is absent or not a boolean
  // fails the test and then counts as false, so the pointer is not followed when null.
  const auto awaiting = [&](const ClientDevice& device) {
    const HttpResponse answer = call(device, "GET", "/rooms/r1/welcome?device=" + device.id);
    EXPECT_EQ(answer.status, 200) << answer.body;
    const auto body = json::parse_json_value(answer.body).value();
    const json::Value* welcome = body.find("welcome");
    const json::Value* flag = body.find("awaitingAdd");
    EXPECT_TRUE(welcome && welcome->is_null());
    const bool* awaiting_add = flag ? flag->as_bool() : nullptr;
    EXPECT_NE(awaiting_add, nullptr);
    return awaiting_add != nullptr && *awaiting_add;
  };
  EXPECT_FALSE(awaiting(bob));
  service().set_awaiting_add("r1", bob.id, true);
  EXPECT_TRUE(awaiting(bob));
  // The flag belongs to one device: bob's is set, and alice in the same room still reads false.
  EXPECT_FALSE(awaiting(alice));
  service().set_awaiting_add("r1", bob.id, false);
  EXPECT_FALSE(awaiting(bob));
}

}  // namespace
}  // namespace corvane::devservice::testing
