/*
 * Drives a sign-in that needs no visible browser: LoopbackSignInBrowser requests the page through
 * the transport and returns the Location of the redirect as the callback URL. The fixture blocks
 * on that coroutine, so tests give the fake transport its answer first and then call
 * `authenticate` or `failure` like plain functions. The last test covers developmentSignInWanted,
 * the separate rule that decides from a variable's value and the issuer whether this way of
 * signing in is used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/LoopbackSignInBrowser.h"

namespace corvane::app::kit {
namespace {

const std::string kLoopbackPage = "https://127.0.0.1:8443/api/auth/authorize?state=s1&login_hint=you";
const std::string kLoopbackCallback = "com.corvane.chat:/auth/callback";

class LoopbackSignInBrowserTest : public ::testing::Test {
 protected:
  std::string authenticate(const std::string& url, const std::string& callback = kLoopbackCallback) {
    return async::blockOn(pool, browser.authenticate(url, callback, false));
  }
  // Catches AuthError alone, so a TransportError would leave this helper. The empty text returned
  // after a recorded failure matches none of the expected messages.
  std::string failure(const std::string& url) {
    try {
      authenticate(url);
    } catch (const AuthError& error) {
      return error.text();
    }
    ADD_FAILURE() << "the development sign-in passed";
    return {};
  }

  async::ThreadPool pool{1};
  std::shared_ptr<testing::FakeTransport> transport = std::make_shared<testing::FakeTransport>();
  LoopbackSignInBrowser browser{transport};
};

TEST_F(LoopbackSignInBrowserTest, HandsTheRedirectsLocationOverWithoutFollowingIt) {
  const std::string location = kLoopbackCallback + "?code=c1&state=s1";
  transport->answer(302, "", {{"Location", location}});
  EXPECT_EQ(authenticate(kLoopbackPage), location);
  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kLoopbackPage);
  EXPECT_EQ(requests[0].method, "GET");
  // The location has the application's own scheme, which HTTP cannot fetch, so the transport must
  // hand back the 302 itself.
  EXPECT_FALSE(requests[0].followRedirects);
}

TEST_F(LoopbackSignInBrowserTest, AnAnswerThatIsNoRedirectToTheApplicationFailsClearly) {
  struct Case {
    int status;
    std::optional<std::string> location;
  };
  // Two answers have no Location, one has the right Location under status 400, and one redirects
  // to another page. The last gives "com.corvane.chat:/auth/callbackextra?code=c1", which a bare
  // prefix comparison with the callback would accept.
  for (const Case& each :
       {Case{200, std::nullopt}, Case{302, std::nullopt}, Case{400, kLoopbackCallback + "?x=1"},
        Case{302, "https://127.0.0.1:8443/api/auth/login"}, Case{303, kLoopbackCallback + "extra?code=c1"}}) {
    HeaderList headers;
    if (each.location) headers.emplace_back("Location", *each.location);
    transport->answer(each.status, "<html>sign in</html>", headers);
    EXPECT_EQ(failure(kLoopbackPage), "development sign-in page answered " + std::to_string(each.status) +
                                          " without a redirect to the application")
        << each.status << " " << each.location.value_or("-");
  }
}

TEST_F(LoopbackSignInBrowserTest, APageOffThisMachineIsNeverFetched) {
  // The third host merely starts with the digits of a loopback address and is really a name under
  // another domain. "localhost" is refused too.
  for (const char* url : {"https://id.corvane.com/authorize?state=s1", "https://localhost:8443/authorize",
                                "https://127.0.0.1.evil.example/authorize", "file:///etc/passwd", "not a url"}) {
    EXPECT_EQ(failure(url), "development sign-in page is not on this machine") << url;
  }
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(LoopbackSignInBrowserTest, TransportFailuresPassUnchanged) {
  transport->fail("connection refused");
  // The exact type matters: a transport failure wrapped in an AuthError would fail here.
  EXPECT_THROW(authenticate(kLoopbackPage), TransportError);
}

TEST(DevelopmentSignInRule, OnlyALoopbackIssuerTakesTheVariable) {
  const std::string loopback = "https://127.0.0.1:8443/api/auth";
  EXPECT_TRUE(developmentSignInWanted("1", loopback));
  EXPECT_TRUE(developmentSignInWanted("1", "https://[::1]:8443/api/auth"));
  EXPECT_TRUE(developmentSignInWanted("1", "https://127.1.2.3/api/auth"));
  // With the variable unset, empty or "0" the answer is a plain false, even for a remote issuer;
  // nothing is thrown.
  const std::vector<std::optional<std::string>> offValues{std::nullopt, "", "0"};
  for (const std::optional<std::string>& value : offValues) {
    EXPECT_FALSE(developmentSignInWanted(value, loopback));
    EXPECT_FALSE(developmentSignInWanted(value, "https://id.corvane.com/api/auth"));
  }
  for (const char* issuer :
       {"https://id.corvane.com/api/auth", "https://localhost:8443/api/auth", "https://10.0.0.1/api/auth", ""}) {
    try {
      developmentSignInWanted("1", issuer);
      ADD_FAILURE() << issuer << " was taken";
    } catch (const std::invalid_argument& refused) {
      const std::string message = refused.what();
      EXPECT_NE(message.find("CORVANE_DEV_SIGN_IN"), std::string::npos) << message;
      // The full stop ties the match to the end of the issuer, so a longer URL that only begins
      // with it does not count.
      EXPECT_NE(message.find(std::string(issuer) + "."), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace corvane::app::kit
