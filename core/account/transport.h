#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "account/account_error.h"
#include "account/response.h"
#include "async/task.h"

namespace corvane::account {

// Everything the account client asks of the network and the clock. The host implements it and
// adds the service's address, the authorisation and the identity headers; the account client
// passes only method, path and body. One instance is shared by the account and the chat client
// for the whole session, and may be called from any thread, with several requests in flight.
//
// The tasks are lazy: nothing is sent, and no sleep begins, before the task first runs. Whoever
// runs a task keeps the transport alive until the task has finished.
class Transport {
 public:
  Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  virtual ~Transport() = default;

  // method: "GET", "POST", "PUT" or "DELETE"; path: under the chat API base, with its query
  // string; body: the JSON text, absent when the request has none (every GET).
  // Completes with a Response for every answer received, whatever its status, and with an
  // AccountError only when the host got no answer (Http, Refused, Storage or State as the host's
  // failure says).
  [[nodiscard]] virtual async::Task<Result<Response>> fetch(std::string method, std::string path,
                                                            std::optional<std::string> body) = 0;

  // Completes after `ms` milliseconds.
  [[nodiscard]] virtual async::Task<void> sleep(std::uint64_t ms) = 0;

  // The current time in Unix milliseconds.
  [[nodiscard]] virtual std::int64_t now() = 0;
};

}  // namespace corvane::account
