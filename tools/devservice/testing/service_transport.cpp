/*
 * Turns an account request into a call of ChatService::serve() and the answer given to its
 * callback into the result the caller awaits. An answer of any HTTP status counts as a result;
 * only an operation that ends without one becomes an AccountError.
 */
#include "devservice/testing/service_transport.h"

#include <utility>

#include "async/host_operation.h"

namespace corvane::devservice::testing {
namespace {

// Values only: the frame outlives the caller's statement.
async::Task<account::Result<account::Response>> exchange(std::shared_ptr<ChatService> service, HttpRequest request) {
  // The sender moves into the callback, so whoever holds the callback decides when the awaiting
  // task goes on.
  auto start = [service = std::move(service), request = std::move(request)](async::Sender<HttpResponse> done) mutable {
    service->serve(std::move(request),
                   [done = std::move(done)](HttpResponse answer) mutable { done.send(std::move(answer)); });
  };
  auto answer = co_await async::host_operation<HttpResponse>(std::move(start));
  if (!answer) co_return std::unexpected(account::AccountError::state(ServiceTransport::kNoAnswer));
  account::Response response;
  response.status = answer->status;
  response.body.assign(answer->body.begin(), answer->body.end());
  co_return response;
}

}  // namespace

ServiceTransport::ServiceTransport(std::shared_ptr<ChatService> service,
                                   std::shared_ptr<async::testing::FakeTransport> clock, std::string token)
    : service_(std::move(service)), clock_(std::move(clock)), token_(std::move(token)) {}

async::Task<account::Result<account::Response>> ServiceTransport::fetch(std::string method, std::string path,
                                                                        std::optional<std::string> body) {
  // Built before the task is returned: the task owns the request, token included, and its own
  // service pointer, so it does not depend on this transport staying alive.
  HttpRequest request{std::move(method), std::move(path), {{"Authorization", "Bearer " + token_}}, std::move(body)};
  return exchange(service_, std::move(request));
}

}  // namespace corvane::devservice::testing
