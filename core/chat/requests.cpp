/*
 * Turns the account transport's tasks into the chat client's. Both helpers obtain a fetch task and
 * hand it to one coroutine, which awaits it and converts the error type.
 */
#include "chat/requests.h"

#include "json/write.h"

namespace corvane::chat {
namespace {

// Takes the transport's task by value so that the frame owns it.
async::Task<Result<account::Response>> relay(async::Task<account::Result<account::Response>> request) {
  account::Result<account::Response> response = co_await std::move(request);
  if (!response) co_return std::unexpected(Error(std::move(response.error())));
  co_return std::move(*response);
}

}  // namespace

async::Task<Result<account::Response>> get(account::Transport& transport, std::string path) {
  return relay(transport.fetch("GET", std::move(path), std::nullopt));
}

async::Task<Result<account::Response>> send_json(account::Transport& transport, std::string method, std::string path,
                                                 std::optional<json::Value> body) {
  std::optional<std::string> text;
  // Without a body the text stays nullopt, which differs from a body holding JSON null, sent as a
  // text.
  if (body) text = json::to_json(*body);
  return relay(transport.fetch(std::move(method), std::move(path), std::move(text)));
}

}  // namespace corvane::chat
