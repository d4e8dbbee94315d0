#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account/transport.h"
#include "async/testing/fake_transport.h"
#include "devservice/logic/chat_service.h"

// A ChatService on a fake clock for tests: the service reads the fake transport's clock, and every
// transport it hands out sleeps on that fake's timeline, so one test moves both.
namespace corvane::devservice::testing {

class TestService {
 public:
  // The clock starts here (2023-11-14T22:13:20Z): late enough for key-package lifetimes.
  static constexpr std::int64_t kStartMillis = 1'700'000'000'000;

  explicit TestService(ServiceOptions options = {});

  [[nodiscard]] ChatService& service() noexcept { return *service_; }
  [[nodiscard]] const std::shared_ptr<ChatService>& shared() const noexcept { return service_; }
  [[nodiscard]] async::testing::FakeTransport& clock() noexcept { return *clock_; }

  // A transport signed in as `user` (a valid id: see ChatService::sign_in).
  [[nodiscard]] std::shared_ptr<account::Transport> transport_for(const std::string& user);

 private:
  std::shared_ptr<async::testing::FakeTransport> clock_;
  std::shared_ptr<ChatService> service_;
};

}  // namespace corvane::devservice::testing
