/*
 * Tests the device authorization grant, from requesting a device code to polling for the token,
 * without real network or waiting. A fake transport hands out prepared answers and keeps the
 * requests, while the timers fire at once and move a manual clock by the delay they were asked
 * for. Start and poll run as coroutines on a small thread pool while the test thread blocks for
 * their result. Expiry therefore depends on the waits alone. The cancellation test swaps in timers
 * that stay pending, so that it can interrupt a wait.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app/async/ManualTimerSource.h"

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/signin/DeviceAuthorization.h"
#include "app/kit/signin/tests/SignInFixtures.h"

namespace corvane::app::kit {
namespace {

using namespace std::chrono_literals;
using testing::FakeTransport;

// Fires every timer at once (on the pool), moving the monotonic clock by its delay, and records
// delays.
class RecordingTimers final : public async::TimerSource {
 public:
  // Keeps references only, so the executor and the clock must outlive the timers.
  RecordingTimers(async::Executor& executor, ManualMonotonicClock& clock) : executor_(executor), clock_(clock) {}
  // The id is always 0 and cancel() does nothing, because the job is already posted by the time
  // schedule() returns.
  TimerId schedule(std::chrono::milliseconds delay, async::Job fire) override {
    {
      // Polling calls this from pool threads while the test thread reads the delays. The lock ends
      // before the clock and executor are called, so neither runs under it.
      std::lock_guard lock(mutex_);
      delays_.push_back(delay);
    }
    // The clock moves before the job is posted; otherwise the resumed poll could still see the old
    // time and miss an expiry.
    clock_.advance(delay);
    executor_.post(std::move(fire));
    return 0;
  }
  void cancel(TimerId) override {}
  std::vector<std::chrono::milliseconds> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  async::Executor& executor_;
  ManualMonotonicClock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> delays_;
};

AuthConfiguration deviceConfiguration() {
  AuthDeployment deployment = AuthDeployment::builtIn();
  deployment.chatClientId = "client-1";
  return AuthConfiguration::application(AuthAudience::customer, deployment);
}

ClientIdentity deviceIdentity() { return ClientIdentity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"}; }

// The form is taken by value so that it lives in the coroutine frame across the suspension; a
// reference to the caller's form could dangle by then.
async::Task<HTTPResponse> sendForm(FakeTransport* transport, FormEncoding::Pairs form) {
  HTTPRequest request = formRequest("https://id.example/token", form, deviceIdentity());
  co_return co_await transport->send(std::move(request));
}

class DeviceGrant : public ::testing::Test {
 protected:
  DeviceCode start() {
    return async::blockOn(pool, startDeviceAuthorization(deviceConfiguration(), "https://id.example/device", &transport,
                                                         deviceIdentity(), &clock));
  }
  // Catches AuthError only, so a TransportError passes through and has to be tested with start()
  // itself. The cancelled() at the end merely satisfies the return type once the failure is
  // recorded.
  AuthError startFailure() {
    try {
      start();
    } catch (const AuthError& error) {
      return error;
    }
    ADD_FAILURE() << "start passed";
    return AuthError::cancelled();
  }
  HTTPResponse poll(DeviceCode code) {
    FakeTransport* sender = &transport;
    // Captures a plain pointer and forwards to a free coroutine, so the running task doesn't
    // depend on the lambda object.
    PostTokenForm post = [sender](FormEncoding::Pairs form) { return sendForm(sender, std::move(form)); };
    return async::blockOn(pool, pollDeviceAuthorization(code, deviceConfiguration(), post, &timers, &clock));
  }
  AuthError pollFailure(DeviceCode code) {
    try {
      poll(code);
    } catch (const AuthError& error) {
      return error;
    }
    ADD_FAILURE() << "poll passed";
    return AuthError::cancelled();
  }
  // The expiry counts from the clock's time at this call. Polling moves that clock, so a test
  // needs a new code for each poll: one made earlier would already have lost part of its life.
  DeviceCode code(double expiresIn = 600, double interval = 5) {
    return DeviceCode{"dev",
                      "USER",
                      "https://id.example/activate",
                      std::nullopt,
                      clock.now() + std::chrono::duration_cast<MonotonicInstant::duration>(
                                        std::chrono::duration<double>(expiresIn)),
                      interval};
  }

  // Order matters: timers is built from pool and clock, which must therefore be declared before
  // it.
  async::ThreadPool pool{2};
  ManualMonotonicClock clock;
  RecordingTimers timers{pool, clock};
  FakeTransport transport;
};

TEST_F(DeviceGrant, StartPostsTheFormAndReadsTheCode) {
  transport.answer(200, R"({"device_code":"d","user_code":"U","verification_uri":"https://id.example/activate",
                           "verification_uri_complete":"https://id.example/activate?c=U","expires_in":300,"interval":2})");
  DeviceCode code = start();
  // Exact equality works because starting schedules no timer, so the clock still shows the time at
  // which the expiry was computed.
  EXPECT_EQ(code, (DeviceCode{"d", "U", "https://id.example/activate", "https://id.example/activate?c=U",
                              clock.now() + 300s, 2}));
  auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://id.example/device");
  EXPECT_EQ(requests[0].timeout, 20.0);
  // Blanks are sent as %20, not as "+".
  EXPECT_EQ(testing::bodyText(requests[0]),
            "client_id=client-1&scope=openid%20profile%20email%20offline_access&resource=https%3A%2F%2Fchat.corvane."
            "com%2Fapi");
}

TEST_F(DeviceGrant, StartDefaultsAndIgnoredMembers) {
  transport.answer(200, R"({"device_code":"d","user_code":"U","verification_uri":"https://id.example/a",
                           "verification_uri_complete":7,"interval":"9"})");
  DeviceCode code = start();
  // "expires_in" is absent and "interval" is a string instead of a number, so both fall back, to
  // 600 and 5 seconds. The complete URI of the wrong type is dropped without failing the start.
  EXPECT_EQ(code.expiresAt, clock.now() + 600s);
  EXPECT_EQ(code.interval, 5);
  EXPECT_EQ(code.verificationURIComplete, std::nullopt);
}

TEST_F(DeviceGrant, StartRefusals) {
  const std::string valid = R"({"device_code":"d","user_code":"U","verification_uri":"https://id.example/a"})";
  // The body is valid, so the refusal is due to the status: 201 is not accepted in place of 200.
  // Without a server error to pass on, the code is built from the status, even "http_200" for a
  // bad body.
  transport.answer(201, valid);
  EXPECT_EQ(startFailure(), AuthError::authorizationFailed("http_201", std::nullopt));
  transport.answer(200, R"({"user_code":"U","verification_uri":"https://id.example/a"})");
  EXPECT_EQ(startFailure(), AuthError::authorizationFailed("http_200", std::nullopt));
  transport.answer(200, R"({"device_code":"d","user_code":"U","verification_uri":"not a url"})");
  EXPECT_EQ(startFailure(), AuthError::authorizationFailed("http_200", std::nullopt));
  transport.answer(400, R"({"error":"invalid_client","error_description":"who?"})");
  EXPECT_EQ(startFailure(), AuthError::authorizationFailed("invalid_client", "who?"));
  transport.answer(502, "");
  EXPECT_EQ(startFailure(), AuthError::authorizationFailed("http_502", std::nullopt));
  transport.fail("offline");
  EXPECT_THROW(start(), TransportError);
}

TEST_F(DeviceGrant, SlowDownGrowsTheWaitAndPendingKeepsIt) {
  transport.answer(400, R"({"error":"slow_down"})");
  transport.answer(400, R"({"error":"slow_down"})");
  transport.answer(400, R"({"error":"authorization_pending"})");
  transport.answer(200, R"({"access_token":"a"})");
  HTTPResponse answer = poll(code());
  EXPECT_EQ(answer.status, 200);
  // A wait precedes each request, the first included. It begins at 5 s, each slow_down adds 5 s
  // (10, then 15), and authorization_pending leaves it at 15. The sum of 45 s stays well within
  // the code's 600 s.
  EXPECT_EQ(timers.delays(), (std::vector<std::chrono::milliseconds>{5s, 10s, 15s, 15s}));
  auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(testing::bodyText(requests[0]),
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev&client_id=client-1"
            "&resource=https%3A%2F%2Fchat.corvane.com%2Fapi");
}

TEST_F(DeviceGrant, ExpiryAndRefusalsEndThePolling) {
  // A life of zero has run out before the first wait, so nothing is sent.
  EXPECT_EQ(pollFailure(code(0)), AuthError::authorizationFailed("expired_token", std::nullopt));
  EXPECT_TRUE(transport.requests().empty());

  // Pending until the code runs out while waiting.
  transport.answer(400, R"({"error":"authorization_pending"})");
  // The life of 4 s is shorter than the interval of 5 s, yet one request still goes out before the
  // poll gives up. The slow_down case below behaves alike, which makes the two requests counted
  // after it.
  EXPECT_EQ(pollFailure(code(4, 5)), AuthError::authorizationFailed("expired_token", std::nullopt));
  transport.answer(400, R"({"error":"slow_down"})");
  EXPECT_EQ(pollFailure(code(4, 5)), AuthError::authorizationFailed("expired_token", std::nullopt));
  EXPECT_EQ(transport.requests().size(), 2u);

  transport.answer(400, R"({"error":"access_denied","error_description":"no"})");
  // Unlike pending and slow_down, this answer is final, and the server's code and description
  // reach the caller.
  EXPECT_EQ(pollFailure(code()), AuthError::authorizationFailed("access_denied", "no"));
}

TEST_F(DeviceGrant, CancellationEndsTheWait) {
  // These timers don't fire by themselves, so the poll stays in its first wait until it is
  // cancelled.
  async::ManualTimerSource manual;
  async::CancellationSource cancel;
  FakeTransport* sender = &transport;
  PostTokenForm post = [sender](FormEncoding::Pairs form) { return sendForm(sender, std::move(form)); };
  std::promise<bool> cancelled;
  // Rethrows the stored failure to learn its type; only CancelledError counts as success. Each
  // path sets the promise, since get() below would otherwise block forever.
  auto finish = [&cancelled](async::detail::Outcome<HTTPResponse> outcome) {
    try {
      if (outcome.failure) std::rethrow_exception(outcome.failure);
      cancelled.set_value(false);
    } catch (const async::CancelledError&) {
      cancelled.set_value(true);
    } catch (...) {
      cancelled.set_value(false);
    }
  };
  async::start<HTTPResponse>(pool, pollDeviceAuthorization(code(), deviceConfiguration(), post, &manual, &clock),
                             finish, cancel.token());
  // Cancelling before the timer is pending could stop the poll earlier, and the test would no
  // longer cover a cancelled wait.
  ASSERT_TRUE(manual.waitForPending(1)) << "the poll waits for its first interval";
  cancel.cancel();
  // Blocks until finish has run, so the locals it and the poll use are still alive then.
  EXPECT_TRUE(cancelled.get_future().get());
  EXPECT_TRUE(transport.requests().empty());
}

}  // namespace
}  // namespace corvane::app::kit
