// The push registrations a person keeps for their device tokens.
#include <gtest/gtest.h>

#include <string>

#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Alice and Bob each get a device on the test's service, so that every check on one person's
// records can be set against the other's. The base class is constructed before these members,
// which is why their initializers can call service().
class PushRegistrationsTest : public ServiceTest {
 protected:
  // The values are pasted in without JSON escaping, so they must hold no quotes or backslashes.
  // The raw strings need the delimiter j because the version text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  static std::string registration(const std::string& platform, const std::string& token,
                                  const std::string& environment = "production") {
    return R"j({"platform":")j" + platform + R"j(","token":")j" + token + R"j(","environment":")j" + environment +
           R"j(","appVersion":"linux/1.4.0 (212)","bundleId":"com.corvane.chat"})j";
  }
  // Gives the body as raw text, so comparisons with it also depend on the order of records and
  // keys.
  std::string listed(const ClientDevice& caller) { return call(caller, "GET", "/push/registrations").body; }

  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
};

TEST_F(PushRegistrationsTest, ARegistrationIsKeptPerPersonPlatformAndToken) {
  EXPECT_EQ(listed(alice_), R"j({"registrations":[]})j");
  EXPECT_EQ(call(alice_, "POST", "/push/registrations", registration("linux", "0aff")).status, 200);
  EXPECT_EQ(call(alice_, "POST", "/push/registrations", registration("ios", "0aff")).status, 200);
  // A repeat of platform and token replaces the record.
  EXPECT_EQ(call(alice_, "POST", "/push/registrations", registration("linux", "0aff", "sandbox")).status, 200);
  // Three posts leave two records: the second linux post changed the environment to "sandbox"
  // instead of adding a third. The ios record is listed first although linux was posted first.
  EXPECT_EQ(listed(alice_),
            R"j({"registrations":[{"appVersion":"linux/1.4.0 (212)","bundleId":"com.corvane.chat","environment":)j"
            R"j("production","platform":"ios","token":"0aff"},{"appVersion":"linux/1.4.0 (212)","bundleId":)j"
            R"j("com.corvane.chat","environment":"sandbox","platform":"linux","token":"0aff"}]})j");
  EXPECT_EQ(listed(bob_), R"j({"registrations":[]})j");

  // Removing needs both platform and token; a record that is not there is no error.
  EXPECT_EQ(call(alice_, "DELETE", "/push/registrations", R"j({"platform":"ios","token":"0aff"})j").status, 204);
  // Bob's removal names Alice's token but reaches only his own records. It still answers 204, and
  // the check below finds her linux record in place.
  EXPECT_EQ(call(bob_, "DELETE", "/push/registrations", R"j({"platform":"linux","token":"0aff"})j").status, 204);
  EXPECT_EQ(call(alice_, "DELETE", "/push/registrations", R"j({"platform":"ios","token":"0aff"})j").status, 204);
  EXPECT_NE(listed(alice_).find(R"j("platform":"linux")j"), std::string::npos);
  EXPECT_EQ(listed(alice_).find(R"j("platform":"ios")j"), std::string::npos);
}

TEST_F(PushRegistrationsTest, MalformedRequestsAreRefusedAndChangeNothing) {
  ASSERT_EQ(call(alice_, "POST", "/push/registrations", registration("linux", "0aff")).status, 200);
  const std::string before = listed(alice_);
  // In order: bundleId left out, a number as token, null as platform, an array instead of an
  // object, text that is no JSON, and an empty body.
  const char* badPosts[] = {
      R"j({"platform":"linux","token":"0aff","environment":"production","appVersion":"v"})j",
      R"j({"platform":"linux","token":1,"environment":"production","appVersion":"v","bundleId":"b"})j",
      R"j({"platform":null,"token":"00","environment":"production","appVersion":"v","bundleId":"b"})j",
      R"j(["linux","0aff"])j", "not json", "",
  };
  for (const char* body : badPosts) EXPECT_EQ(call(alice_, "POST", "/push/registrations", body).status, 400) << body;
  for (const char* body : {R"j({"token":"0aff"})j", R"j({"platform":"linux","token":5})j", "[]", ""}) {
    EXPECT_EQ(call(alice_, "DELETE", "/push/registrations", body).status, 400) << body;
  }
  // A known path with an unsupported method answers 405, an unknown path 404.
  EXPECT_EQ(call(alice_, "PUT", "/push/registrations", registration("linux", "01")).status, 405);
  EXPECT_EQ(call(alice_, "GET", "/push/other").status, 404);
  // Comparing the whole list shows that no refused request added, replaced or removed a record.
  EXPECT_EQ(listed(alice_), before);
}

}  // namespace
}  // namespace corvane::devservice::testing
