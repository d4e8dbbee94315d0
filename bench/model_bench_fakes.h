#pragma once
// Stand-ins for the model's sign-in, lock, socket and service in the model benchmarks: nothing asks
// anyone.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/kit/http/HTTPTransport.h"
#include "app/kit/signin/tests/FakeSignIn.h"
#include "app/model/AppModel.h"

namespace corvane::app::bench {

// Signed in as u1 of o1 when `signedIn`, else signed out; a sign-in answers at once.
class BenchSignIn final : public model::SignInSession {
 public:
  explicit BenchSignIn(bool signedIn = false) : signedIn_(signedIn) {}
  async::Task<bool> isSignedIn() override {
    const bool value = signedIn_;
    co_return value;
  }
  async::Task<std::optional<kit::Principal>> principal() override {
    std::optional<kit::Principal> who;
    if (signedIn_) who = kit::Principal{"u1", "o1"};
    co_return who;
  }
  async::Task<kit::SessionEvents> events() override {
    co_return kit::SessionEvents(kit::SessionEvents::makeQueue(), [] {});
  }
  async::Task<kit::Principal> signIn(kit::BrowserAuthenticating*, kit::SignInOptions) override {
    co_return kit::Principal{"u1", "o1"};
  }
  async::Task<void> signOut() override { co_return; }
  std::shared_ptr<kit::SignInAccess> access() override { return access_; }

 private:
  bool signedIn_;
  std::shared_ptr<kit::testing::FakeSignIn> access_ = std::make_shared<kit::testing::FakeSignIn>();
};

class BenchLock final : public model::AppLockState {
 public:
  bool locked() const override { return false; }
  void wentAway() override {}
  void cameBack() override {}
  void disableLock() override {}
};

class BenchIdleSocket final : public model::SessionSocket {
 public:
  void start() override {}
  void stop() override {}
  void reconnectNow() override {}
};

// The service answers every request with an empty 204: nothing it would send reaches the model.
class BenchSilentHttp final : public kit::HTTPTransport {
 public:
  async::Task<kit::HTTPResponse> send(kit::HTTPRequest) override { co_return kit::HTTPResponse{204, {}, {}}; }
};

// A signed-out model over these stand-ins, its settings in `folder`, its work (the pool's too) on
// `main` and its timers on `timers`; the three must outlive it.
inline std::unique_ptr<model::AppModel> signedOutBenchModel(const std::filesystem::path& folder, async::Executor& main,
                                                            async::TimerSource& timers) {
  model::AppModelServices services;
  services.makeSignIn = [](model::Audience) { return std::make_shared<BenchSignIn>(); };
  services.defaults = std::make_shared<kit::UserDefaults>(folder);
  services.lock = std::make_shared<BenchLock>();
  services.main = &main;
  services.pool = &main;
  services.timers = std::shared_ptr<async::TimerSource>(&timers, [](async::TimerSource*) {});
  services.clock = std::make_shared<kit::SystemClock>();
  return std::make_unique<model::AppModel>(std::move(services));
}

}  // namespace corvane::app::bench
