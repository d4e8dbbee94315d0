/*
 * Builds the two push requests and wraps each client call in a task that drops the response. Both
 * functions are plain calls, not coroutines: the body text is complete before the task is
 * returned, so the registration and the token bytes need not outlive the call.
 */
#include "app/platform/PushEndpoints.h"

#include <nlohmann/json.hpp>

namespace corvane::app::platform {

namespace {

// The JSON members go out in the order they were written: APIRequest::json would sort them.
kit::APIRequest pushRequest(kit::HTTPMethod method, std::string path, const std::string& body) {
  return kit::APIRequest(method, std::move(path), {}, kit::Bytes(body.begin(), body.end()), "application/json", {},
                         std::nullopt, 20, std::nullopt, true);
}

async::Task<void> discardAnswer(async::Task<kit::HTTPResponse> sending) { (void)co_await std::move(sending); }

}  // namespace

async::Task<void> registerPush(kit::APIClient& client, const PushRegistration& registration, std::string path) {
  return discardAnswer(client.send(pushRequest(kit::HTTPMethod::post, std::move(path), registration.json())));
}

async::Task<void> unregisterPush(kit::APIClient& client, std::span<const std::uint8_t> deviceToken, std::string path,
                                 std::string platform) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["platform"] = std::move(platform);
  // The same text form as PushRegistration::make() writes, so the removal names the token as it
  // was registered.
  body["token"] = PushRegistration::tokenText(deviceToken);
  // The replace handler keeps dump() from throwing when `platform` is not valid UTF-8.
  const std::string text = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return discardAnswer(client.send(pushRequest(kit::HTTPMethod::delete_, std::move(path), text)));
}

}  // namespace corvane::app::platform
