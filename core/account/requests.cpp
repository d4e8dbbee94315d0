#include "account/requests.h"

#include <optional>
#include <utility>

#include "json/write.h"

namespace corvane::account {

std::string post(json::Value value) { return json::to_json(value); }

// Neither function is a coroutine: they hand back the transport's own task, so nothing of their
// arguments needs to outlive the call.
async::Task<Result<Response>> get(Transport& transport, std::string path) {
  return transport.fetch("GET", std::move(path), std::nullopt);
}

async::Task<Result<Response>> send_json(Transport& transport, std::string method, std::string path, json::Value value) {
  std::string body = post(std::move(value));
  return transport.fetch(std::move(method), std::move(path), std::move(body));
}

}  // namespace corvane::account
