#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/account_error.h"
#include "account/response.h"
#include "account/transport.h"
#include "async/task.h"
#include "async/testing/fake_transport.h"

// The account client's Transport over the async kit's fake transport, for the tests of the
// account client and of the modules above it. Script answers, answer waiting requests, move the
// clock and end sleeps through fake(); the account code sees only the Transport.
namespace corvane::account::testing {

class FakeAccountTransport final : public Transport {
 public:
  FakeAccountTransport() = default;

  [[nodiscard]] async::testing::FakeTransport& fake() noexcept { return fake_; }

  // An answer becomes a Response with the same status and the body's bytes; a host failure (no
  // answer at all) becomes AccountError::State with its reason, as the session's adapter turns
  // the host's other failures into State.
  [[nodiscard]] async::Task<Result<Response>> fetch(std::string method, std::string path,
                                                    std::optional<std::string> body) override;
  [[nodiscard]] async::Task<void> sleep(std::uint64_t ms) override { return fake_.sleep(ms); }
  [[nodiscard]] std::int64_t now() override { return fake_.now_ms(); }

 private:
  async::testing::FakeTransport fake_;
};

}  // namespace corvane::account::testing
