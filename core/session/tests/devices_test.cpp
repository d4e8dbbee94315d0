// The person's devices and the security activity log through the session: the service's JSON
// passed on as compact text, refusals as the methods define them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/tests/session_fixture.h"

namespace corvane::session::testing {
namespace {

using Native = ffi_types::NativeError;

// gtest builds a new fixture for each test, and the SessionOnService base is constructed before
// alice_, so connected("alice") can use it. Every test therefore begins with one device of alice
// already connected. The helpers drive the session's asynchronous calls to their end and return
// the plain result.
class SessionDevices : public SessionOnService, public ::testing::Test {
 protected:
  SessionResult<std::string> my_devices() { return drive(ChatSession::my_devices(alice_.session)); }
  SessionResult<void> remove(const std::string& device) {
    return drive(ChatSession::remove_device(alice_.session, device));
  }
  SessionResult<std::string> events(const std::string& scope) {
    return drive(ChatSession::security_events(alice_.session, scope));
  }
  // Needs at least one request to have been made, as back() on an empty list is undefined. It
  // reports the latest request, so it must be read straight after the call being checked.
  std::string last_path() { return service().requests().back().path; }

  SessionDevice& alice_ = connected("alice");
};

TEST_F(SessionDevices, TheDeviceListIsTheDevicesMemberWithSortedMembers) {
  auto listed = my_devices();
  ASSERT_TRUE(listed.has_value()) << listed.error().reason;
  // The time comes from the certificate the service holds, so the expected text can be exact
  // without fixing the clock.
  const std::string certificate_time = service().device(alice_.session->device_id())->certificate.cert.issued_at;
  EXPECT_EQ(*listed, R"([{"createdAt":")" + certificate_time + R"(","device":")" + alice_.session->device_id() +
                         R"(","kind":"user"}])");

  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // The "devices" member is passed on whatever its type, so an object there comes back as an
  // object. Without that member, or when the top level is an array or a number, the answer is
  // "[]". Sorting reaches nested objects too: {"z":1,"a":2} becomes {"a":2,"z":1}.
  const Case cases[] = {
      {200, R"({"other":1,"devices":[{"name":"Laptop","id":"d1","extra":{"z":1,"a":2}}]})",
       R"([{"extra":{"a":2,"z":1},"id":"d1","name":"Laptop"}])"},
      {200, R"({"devices":{"b":1,"a":[]}})", R"({"a":[],"b":1})"},
      {200, R"({"other":[]})", "[]"},
      {200, R"([{"id":"d1"}])", "[]"},
      {200, "7", "[]"},
  };
  for (const Case& one : cases) {
    // Despite its name, fail_next here supplies a 200 with a chosen body for the next request to
    // that path.
    service().fail_next("/devices", one.status, one.body);
    auto answer = my_devices();
    ASSERT_TRUE(answer.has_value()) << one.body;
    EXPECT_EQ(*answer, one.expected) << one.body;
  }
  // Nothing at all, a cut-off object, and a complete object with text after it: none is one whole
  // JSON value. That is an error, unlike valid JSON without devices, which gives "[]". Only the
  // start of the reason is compared, leaving the parser's wording free.
  for (const char* body : {"", "{", R"({"devices":[]} x)"}) {
    service().fail_next("/devices", 200, body);
    auto answer = my_devices();
    ASSERT_FALSE(answer.has_value()) << body;
    EXPECT_EQ(answer.error().kind, Native::Kind::State) << body;
    EXPECT_TRUE(answer.error().reason.starts_with("unexpected answer: ")) << answer.error().reason;
  }
}

// A refused listing is no empty list: the page would show it as an account without devices.
TEST_F(SessionDevices, ARefusedDeviceListIsAnHttpErrorWithTheServicesReason) {
  struct Case {
    std::uint16_t status;
    std::string body;
    Native expected;
  };
  // The reason is the body's "message" when there is one, otherwise a text built from the status;
  // an "error" member isn't used. The 404 row carries a valid device list to show that the status
  // is judged before the body.
  const Case cases[] = {
      {403, R"({"error":"forbidden"})", {Native::Kind::Http, 403, "request failed (403)"}},
      {403, R"({"message":"Devices are managed by your organisation."})",
       {Native::Kind::Http, 403, "Devices are managed by your organisation."}},
      {500, "not JSON", {Native::Kind::Http, 500, "request failed (500)"}},
      {503, "", {Native::Kind::Http, 503, "request failed (503)"}},
      {404, R"({"devices":[{"id":"d1"}]})", {Native::Kind::Http, 404, "request failed (404)"}},
  };
  for (const Case& one : cases) {
    service().fail_next("/devices", one.status, one.body);
    auto answer = my_devices();
    // Reading *answer is sound here because gtest evaluates the streamed text only when the
    // assertion fails, which is when a value exists.
    ASSERT_FALSE(answer.has_value()) << one.status << " " << one.body << " gave " << *answer;
    EXPECT_EQ(answer.error(), one.expected) << one.body;
  }
  // The next listing, answered, is the list again.
  auto listed = my_devices();
  ASSERT_TRUE(listed.has_value()) << listed.error().reason;
  EXPECT_NE(listed->find(alice_.session->device_id()), std::string::npos) << *listed;
}

TEST_F(SessionDevices, RemovingADeviceSucceedsOnAnyTwoHundredAndReportsOtherStatuses) {
  // A second device of the same person is removed, so alice_ stays connected to make the requests.
  SessionDevice& second = connected("alice");
  const std::string gone = second.session->device_id();
  ASSERT_TRUE(remove(gone).has_value());
  EXPECT_EQ(last_path(), "/devices/" + gone);
  EXPECT_FALSE(service().device(gone));
  // This device's own records are untouched.
  EXPECT_TRUE(alice_.hosts.store->contains("device"));

  // The service itself answers 404 now that the device is gone. Unlike a refused listing, this is
  // a State error with status 0, and the number appears only in the text.
  auto missing = remove(gone);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (Native{Native::Kind::State, 0, "could not remove the device (404)"}));
  // An empty 204 and a 200 that isn't JSON both succeed, so the outcome of a removal rests on the
  // status and not on the body.
  service().fail_next("/devices/d9", 204, "");
  EXPECT_TRUE(remove("d9").has_value());
  service().fail_next("/devices/d9", 200, "not JSON");
  EXPECT_TRUE(remove("d9").has_value());

  // Placed in the path, these ids would name something else: dot segments move within it, "/" adds
  // a segment, "?" starts a query, and an empty id leaves "/devices/". They are refused before
  // anything is sent, which the unchanged request count shows.
  const std::size_t before = service().requests().size();
  for (const char* id : {"..", ".", "a/b", "x?y", ""}) {
    auto refused = remove(id);
    ASSERT_FALSE(refused.has_value()) << id;
    EXPECT_EQ(refused.error().kind, Native::Kind::State) << id;
  }
  EXPECT_EQ(service().requests().size(), before);
}

TEST_F(SessionDevices, SecurityEventsAskForTheOrganisationOnlyForExactlyOrg) {
  // The match is exact, with no trimming or case folding, so "ORG" and "org " both ask for "me".
  // An unknown scope falls back to the person's own events instead of failing.
  const std::pair<const char*, const char*> scopes[] = {{"org", "org"}, {"me", "me"},   {"", "me"},
                                                        {"ORG", "me"},  {"org ", "me"}, {"everyone", "me"}};
  for (const auto& [given, asked] : scopes) {
    auto answer = events(given);
    ASSERT_TRUE(answer.has_value()) << given;
    EXPECT_EQ(last_path(), std::string("/security/events?scope=") + asked) << given;
  }
  // The service's answer, whole and compact.
  SessionDevice& second = connected("alice");
  // Removing a device makes the service log an event, which gives the listing below something to
  // contain.
  ASSERT_TRUE(remove(second.session->device_id()).has_value());
  auto listed = events("me");
  ASSERT_TRUE(listed.has_value());
  EXPECT_NE(listed->find(R"("type":"device.removed")"), std::string::npos) << *listed;
  service().fail_next("/security/events", 200, R"( {"z" : [1, 2], "a": null} )");
  // Members are sorted and spaces dropped, but the array keeps its order and the null member is
  // kept. Unlike the device list, no single member is picked out.
  EXPECT_EQ(events("me"), SessionResult<std::string>(R"({"a":null,"z":[1,2]})"));
}

TEST_F(SessionDevices, SecurityEventFailuresAreHttpErrorsWithTheServicesReason) {
  struct Case {
    std::uint16_t status;
    std::string body;
    Native expected;
  };
  // An empty "message" still counts as the service's reason, so the 502 row gives "" and not the
  // text built from the status. That text is used when the member is missing or the body isn't
  // JSON.
  const Case cases[] = {
      {500, R"({"message":"Try later."})", {Native::Kind::Http, 500, "Try later."}},
      {500, R"({"error":"boom"})", {Native::Kind::Http, 500, "request failed (500)"}},
      {502, R"({"message":""})", {Native::Kind::Http, 502, ""}},
      {500, "", {Native::Kind::Http, 500, "request failed (500)"}},
      {403, "<html>", {Native::Kind::Http, 403, "request failed (403)"}},
  };
  for (const Case& one : cases) {
    service().fail_next("/security/events", one.status, one.body);
    auto answer = events("org");
    ASSERT_FALSE(answer.has_value()) << one.body;
    EXPECT_EQ(answer.error(), one.expected) << one.body;
  }
  // A 200 that can't be parsed is a State error, because the request itself succeeded; Http is
  // kept for refused statuses.
  service().fail_next("/security/events", 200, "{");
  auto unreadable = events("me");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, Native::Kind::State);
  EXPECT_TRUE(unreadable.error().reason.starts_with("unexpected answer: "));
}

TEST_F(SessionDevices, TheOwnMemberKeyIsTheMembershipAsPublished) {
  auto status = run(alice_.account().fetch_status());
  // The status is tested before it is dereferenced, and the membership must exist because both of
  // its keys are read below.
  ASSERT_TRUE(status && status->membership);
  auto own = alice_.session->own_member_key();
  ASSERT_TRUE(own.has_value()) << own.error().reason;
  EXPECT_EQ(*own, R"({"publicKey":")" + status->membership->public_key + R"(","signingKey":")" +
                      status->membership->signing_key + R"("})");

  // Once the device's memberships are forgotten there is no key to give, and the call reports a
  // State error instead of returning JSON with empty keys.
  forget_memberships(alice_);
  own = alice_.session->own_member_key();
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error().kind, Native::Kind::State);
}

}  // namespace
}  // namespace corvane::session::testing
