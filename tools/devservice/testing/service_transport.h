#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/transport.h"
#include "async/task.h"
#include "async/testing/fake_transport.h"
#include "devservice/logic/chat_service.h"

// The account client's Transport over an in-process ChatService, for tests that run on a TestLoop.
// Requests go to the service as a host operation: the service answers at once, or later when a
// held answer is released, or never (the operation then fails as a host failure would). Sleeps and
// the clock come from a fake transport, which the service reads as its clock too.
namespace corvane::devservice::testing {

class ServiceTransport final : public account::Transport {
 public:
  // The failure of a request that the service dropped unanswered.
  static constexpr const char* kNoAnswer = "the service did not answer";

  // Every request carries "Authorization: Bearer {token}".
  ServiceTransport(std::shared_ptr<ChatService> service, std::shared_ptr<async::testing::FakeTransport> clock,
                   std::string token);

  [[nodiscard]] async::Task<account::Result<account::Response>> fetch(std::string method, std::string path,
                                                                      std::optional<std::string> body) override;
  [[nodiscard]] async::Task<void> sleep(std::uint64_t ms) override { return clock_->sleep(ms); }
  [[nodiscard]] std::int64_t now() override { return clock_->now_ms(); }

 private:
  std::shared_ptr<ChatService> service_;
  std::shared_ptr<async::testing::FakeTransport> clock_;
  std::string token_;
};

}  // namespace corvane::devservice::testing
