/*
 * Sends an upload as a POST over an account transport and passes the response on with its status
 * untouched; only a failed fetch becomes a chat error.
 */
#include "devservice/testing/transport_uploads.h"

#include <optional>
#include <utility>

namespace corvane::devservice::testing {
namespace {

// Parameters are taken by value so that the coroutine frame keeps the transport alive across the
// wait.
async::Task<chat::Result<account::Response>> post(std::shared_ptr<account::Transport> transport, std::string path,
                                                  std::string body) {
  std::optional<std::string> sent(std::move(body));
  auto answer = co_await transport->fetch("POST", std::move(path), std::move(sent));
  if (!answer) co_return std::unexpected(chat::Error(std::move(answer.error())));
  co_return std::move(*answer);
}

}  // namespace

async::Task<chat::Result<account::Response>> TransportUploads::upload(std::string path, crypto::Bytes body) {
  return post(transport_, std::move(path), std::string(body.begin(), body.end()));
}

}  // namespace corvane::devservice::testing
