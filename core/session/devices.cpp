// The person's devices as the service lists them, removing one, and the security activity log.
// The service's JSON is passed on as compact text; only the "devices" member is picked out. A
// listing the service refuses is an error, never an empty list: a security page must not show a
// refusal as "no devices".
#include <string>
#include <utility>

#include "account/link_ids.h"
#include "account/requests.h"
#include "chat/chat_client.h"
#include "chat/requests.h"
#include "json/answer.h"
#include "json/write.h"
#include "session/account_requests.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"

namespace corvane::session {
namespace {

using NativeError = ffi_types::NativeError;

// A refused listing: the body's "message" when it reads as an error body with one, else
// "request failed ({status})".
NativeError http_failure(const account::Response& answer) {
  const auto body = json::read<json::ErrorBody>(answer.text());
  std::string reason =
      body && body->message ? *body->message : "request failed (" + std::to_string(answer.status) + ")";
  return {NativeError::Kind::Http, answer.status, std::move(reason)};
}

}  // namespace

async::Task<std::expected<std::string, NativeError>> ChatSession::my_devices(std::shared_ptr<ChatSession> self) {
  auto answer = co_await self->client_->get("/devices");
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (!answer->ok()) co_return std::unexpected(http_failure(*answer));
  auto body = chat::parse_answer<json::Value>(answer->body);
  if (!body) co_return std::unexpected(native_error(body.error()));
  const json::Value* devices = body->find("devices");
  if (devices == nullptr) co_return std::string("[]");
  co_return json::json_text(*devices);
}

async::Task<std::expected<void, NativeError>> ChatSession::remove_device(std::shared_ptr<ChatSession> self,
                                                                         std::string device) {
  // The id goes into the request path.
  if (!account::is_path_id(device)) co_return std::unexpected(state_error("device id isn't valid"));
  auto answer = co_await self->client_->send_json("DELETE", "/devices/" + device, std::nullopt);
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (!answer->ok()) {
    co_return std::unexpected(state_error("could not remove the device (" + std::to_string(answer->status) + ")"));
  }
  co_return std::expected<void, NativeError>();
}

async::Task<std::expected<std::string, NativeError>> ChatSession::security_events(std::shared_ptr<ChatSession> self,
                                                                                  std::string scope) {
  const std::string path = std::string("/security/events?scope=") + (scope == "org" ? "org" : "me");
  auto answer = co_await account::get(*self->client_->transport(), path);
  if (!answer) co_return std::unexpected(native_error(answer.error()));
  if (!answer->ok()) co_return std::unexpected(http_failure(*answer));
  auto body = chat::parse_answer<json::Value>(answer->body);
  if (!body) co_return std::unexpected(native_error(body.error()));
  co_return json::json_text(*body);
}

}  // namespace corvane::session
