#include "account/testing/fake_account_transport.h"

#include <utility>

namespace corvane::account::testing {
namespace {

// Takes the fake's task by value, so the frame owns it; the fake's task holds the fake's shared
// state, so neither depends on this object staying alive.
async::Task<Result<Response>> relay(async::Task<async::testing::FetchOutcome> request) {
  auto outcome = co_await std::move(request);
  if (!outcome) co_return std::unexpected(AccountError::state(std::move(outcome.error().reason)));
  Response response;
  response.status = outcome->status;
  response.body.assign(outcome->body.begin(), outcome->body.end());
  co_return response;
}

}  // namespace

async::Task<Result<Response>> FakeAccountTransport::fetch(std::string method, std::string path,
                                                          std::optional<std::string> body) {
  return relay(fake_.fetch(std::move(method), std::move(path), std::move(body)));
}

}  // namespace corvane::account::testing
