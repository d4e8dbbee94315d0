/*
 * Runs the device authorization grant against a fake transport, fake clocks and manual timers, so
 * that polling takes no real time. A test obtains a device code, launches the completion on the
 * pool, then alternates between waiting for the task to park on a timer and advancing that timer.
 * Transport answers are queued beforehand in the order the requests go out, and the outcome is
 * read once `wait` has returned true.
 */
#include <gtest/gtest.h>

#include "app/kit/http/FormEncoding.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/tests/AuthSessionFixture.h"

// The device authorization grant through the sign-in session.
namespace corvane::app::kit {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class SessionDeviceGrant : public SessionTest {};

TEST_F(SessionDeviceGrant, PollsUntilTheGrantCompletesAndSignsIn) {
  auto session = makeSession();
  SessionEvents events = run(session->events());
  transport->answer(200, R"({"device_code":"d1","user_code":"ABCD","verification_uri":"https://id.example/device"})");
  const DeviceCode code = run(session->startDeviceAuthorization());
  EXPECT_EQ(code.userCode, "ABCD");
  EXPECT_EQ(transport->requests()[0].url, std::string(testIssuer) + "/device/code");

  transport->answer(400, R"({"error":"authorization_pending"})");
  // Another nonce than the request's: the device grant has no id-token check.
  transport->answer(200, tokenAnswer(accessToken("user-9"), R"("id_token":"not-checked")"));
  auto signingIn = launch(session->completeDeviceAuthorization(code));
  // The session sleeps before the first poll too, so two poll answers take two waits. The answer
  // named no interval, and 5 s releases one sleep. Waiting for the timer first matters: time
  // advanced before the sleep is registered could be lost to it.
  for (int wait = 0; wait < 2; ++wait) {
    ASSERT_TRUE(timers->waitForPending(1));
    EXPECT_TRUE(run(session->currentEndpoints()).deviceAuthorization) << "the session answers between polls";
    timers->advance(5s);
  }
  ASSERT_TRUE(signingIn->wait());
  ASSERT_TRUE(signingIn->result().value);
  EXPECT_EQ(*signingIn->result().value, (Principal{"user-9", "org-1"}));
  EXPECT_EQ(events.poll(), SessionEvent::signedIn(Principal{"user-9", "org-1"}));
  EXPECT_EQ(store->load()->generation, 1);
  const auto sent = transport->requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].url, std::string(testIssuer) + "/oauth2/token");
  EXPECT_EQ(sent[2].body, FormEncoding::encode({{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                {"device_code", "d1"},
                                                {"client_id", testClient},
                                                {"resource", "https://api.example/v1"}}));
}

// The code's lifetime is a wait from its answer: the wall clock set back meanwhile does not
// stretch it.
TEST_F(SessionDeviceGrant, TheCodeRunsOutOnTheMonotonicClockWhateverTheWallClockDoes) {
  auto session = makeSession();
  transport->answer(
      200, R"({"device_code":"d1","user_code":"ABCD","verification_uri":"https://id.example/device","expires_in":8})");
  const DeviceCode code = run(session->startDeviceAuthorization());
  transport->answer(400, R"({"error":"authorization_pending"})");
  transport->answer(400, R"({"error":"authorization_pending"})");
  auto signingIn = launch(session->completeDeviceAuthorization(code));
  for (int wait = 0; wait < 2; ++wait) {
    ASSERT_TRUE(timers->waitForPending(1));
    // At 5 s the code has 3 s left, so a pending answer leads to another sleep; at 10 s its 8 s
    // are over. The clocks move before the timers because advancing the timers wakes the task,
    // which then reads the time.
    clock->advance(-3600);
    monotonic->advance(5s);
    timers->advance(5s);
  }
  ASSERT_TRUE(signingIn->wait());
  try {
    std::rethrow_exception(signingIn->result().failure);
  } catch (const AuthError& error) {
    EXPECT_EQ(error, AuthError::authorizationFailed("expired_token", std::nullopt));
  } catch (...) {
    ADD_FAILURE() << "not an AuthError";
  }
  EXPECT_EQ(transport->requests().size(), 3u) << "two polls, then the code ran out at 10 s of 8";
}

TEST_F(SessionDeviceGrant, CancellingTheCallerEndsThePolling) {
  auto session = makeSession();
  // Ten minutes of life rule out expiry as the reason the polling ends.
  DeviceCode code{
      "d1", "ABCD", "https://id.example/device", std::nullopt, monotonic->now() + std::chrono::minutes(10), 5};
  async::CancellationSource cancel;
  auto signingIn = launch(session->completeDeviceAuthorization(code), cancel.token());
  // With the sleep pending, the cancellation interrupts it before a first poll is sent.
  ASSERT_TRUE(timers->waitForPending(1));
  cancel.cancel();
  ASSERT_TRUE(signingIn->wait());
  EXPECT_THROW(std::rethrow_exception(signingIn->result().failure), async::CancelledError);
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_FALSE(run(session->isSignedIn()));
}

}  // namespace
}  // namespace corvane::app::kit
