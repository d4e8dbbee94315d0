#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/signin/AuthSession.h"
#include "app/kit/signin/tests/SignInFixtures.h"

namespace corvane::app::kit::testing {

inline constexpr const char* testIssuer = "https://id.example/auth";
inline constexpr const char* testClient = "client-1";

inline AuthConfiguration testConfiguration() {
  return AuthConfiguration{testIssuer,
                           testClient,
                           "com.corvane.chat:/auth/callback",
                           "https://api.example/v1",
                           AuthConfiguration::standardScopes(),
                           true,
                           false};
}

inline ClientIdentity testIdentity() { return ClientIdentity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"}; }

// An access token naming `subject` (none when empty) in organisation "org-1".
inline std::string accessToken(const std::string& subject = "user-1") {
  JSONValue::Object claims{{"org_id", "org-1"}};
  if (!subject.empty()) claims.emplace("sub", subject);
  return jwt(claims);
}

// A token answer's JSON text.
inline std::string tokenAnswer(const std::string& access, const std::string& extra = R"("refresh_token":"r-new")") {
  return R"({"access_token":")" + access + R"(","token_type":"Bearer","expires_in":3600)" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Held tokens with `secondsLeft` of life on the fixture's clock.
inline TokenSet heldTokens(const FakeClock& clock, double secondsLeft, std::int64_t generation = 1,
                           std::optional<std::string> refresh = "r-old") {
  TokenSet tokens;
  tokens.accessToken = accessToken();
  tokens.refreshToken = std::move(refresh);
  tokens.idToken = "held-id-token";
  tokens.tokenType = "Bearer";
  tokens.expiresAt = clock.now() + std::chrono::duration<double>(secondsLeft);
  tokens.generation = generation;
  return tokens;
}

// A session on a worker pool with a fake clock, manual timers and an in-memory store; the
// transport is a FakeTransport unless a test hands another.
class SessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<AuthSession> makeSession(std::shared_ptr<HTTPTransport> over = nullptr,
                                           AuthConfiguration configuration = testConfiguration()) {
    AuthSession::Services services;
    services.store = store;
    services.transport = over ? over : std::static_pointer_cast<HTTPTransport>(transport);
    services.identity = testIdentity();
    services.dpop = signer;
    services.clock = clock;
    services.monotonic = monotonic;
    services.executor = &pool;
    services.timers = timers;
    services.defaults = defaults;
    services.signedOutMark = "customer";
    return std::make_unique<AuthSession>(std::move(configuration), std::move(services));
  }

  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }

  // The AuthError a task fails with.
  template <class T>
  AuthError failure(async::Task<T> task) {
    try {
      run(std::move(task));
    } catch (const AuthError& error) {
      return error;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not an AuthError: " << error.what();
      return AuthError::invalidResponse("<other>");
    }
    ADD_FAILURE() << "no failure";
    return AuthError::invalidResponse("<none>");
  }

  // A task started on the pool, and its outcome once it ends.
  template <class T>
  struct Launched {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<async::detail::Outcome<T>> outcome;

    // Waits (in real time) for the end; true when it came.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
      std::unique_lock lock(mutex);
      return ended.wait_for(lock, limit, [this] { return outcome.has_value(); });
    }
    // After `wait`.
    const async::detail::Outcome<T>& result() {
      std::lock_guard lock(mutex);
      return *outcome;
    }
  };
  template <class T>
  std::shared_ptr<Launched<T>> launch(async::Task<T> task, async::CancellationToken token = {}) {
    auto launched = std::make_shared<Launched<T>>();
    auto finish = [launched](async::detail::Outcome<T> result) {
      std::lock_guard lock(launched->mutex);
      launched->outcome.emplace(std::move(result));
      launched->ended.notify_all();
    };
    async::start<T>(pool, std::move(task), finish, std::move(token));
    return launched;
  }

  // The timers outlive the pool, whose last jobs may still cancel a sleep; the pool outlives the
  // rest, so that whatever still waits when a test ends is resumed on it. Tasks run on `pool`,
  // which counts their jobs on the workers so that a test can wait until all are parked.
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  async::testing::IdleTrackingExecutor pool{workers};
  async::ThreadPool workers{2};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMonotonicClock> monotonic = std::make_shared<ManualMonotonicClock>();
  std::shared_ptr<InMemoryTokenStore> store = std::make_shared<InMemoryTokenStore>();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<const DPoPSigner> signer;
  std::shared_ptr<UserDefaults> defaults;
};

// The AuthError in an outcome.
template <class T>
AuthError authErrorOf(const async::detail::Outcome<T>& outcome) {
  try {
    if (outcome.failure) std::rethrow_exception(outcome.failure);
  } catch (const AuthError& error) {
    return error;
  } catch (...) {
  }
  ADD_FAILURE() << "no AuthError";
  return AuthError::invalidResponse("<none>");
}

}  // namespace corvane::app::kit::testing
