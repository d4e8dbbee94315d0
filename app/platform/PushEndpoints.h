#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/async/Task.h"
#include "app/kit/service/APIClient.h"
#include "app/platform/PushRegistration.h"

// Telling the service where to deliver pushes for a device token. The caller names the path;
// neither operation has a default one. Both send one authenticated JSON request (POST or DELETE,
// "application/json", 20 s) and end when it is answered with 2xx; every failure of the client
// (APIError and what passes through it) reaches the caller unchanged, nothing is retried.
// `client` must outlive the returned task.
namespace corvane::app::platform {

// POST `path` with the registration's JSON form, its members in their own order.
async::Task<void> registerPush(kit::APIClient& client, const PushRegistration& registration, std::string path);

// DELETE `path` with {"platform": platform, "token": the token as lower-case hexadecimal}. The
// shared default is "ios"; a desktop registration is removed with its own platform ("linux").
async::Task<void> unregisterPush(kit::APIClient& client, std::span<const std::uint8_t> deviceToken,
                                 std::string path, std::string platform = "ios");

}  // namespace corvane::app::platform
